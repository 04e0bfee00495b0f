// One run of a command line: selection, option parsing, help, the hook, the
// argument rule and the handler, in that order.
#include "cli/execute.h"

#include <ostream>

#include "cli/complete.h"
#include "cli/help.h"
#include "cli/parse.h"
#include "util/quote.h"

namespace cli {

using velmo::text::quote;
using velmo::text::backquoteList;

namespace {

// A second run over the same tree finds the help command from the first and adds no duplicate. A
// help command the program declared itself is kept, with its own handler, and only marked.
void addHelpCommand(Command& root) {
    if (Command* existing = root.findChild("help")) {
        existing->markAsHelpCommand();
        return;
    }
    auto& help = root.add("help [command]", "Help about any command",
                          "Help provides help for any command in the application.\nSimply type " + root.name() +
                              " help [path to command] for full details.");
    help.markAsHelpCommand();
    // The root is captured by reference, so this handler is valid only while the root lives; it is
    // stored in that root's own tree.
    help.handler = [&root](const Invocation& inv) {
        auto sel = selectCommand(root, inv.args);
        if (!sel) {
            inv.err << "Unknown help topic " << backquoteList(inv.args) << "\n" << usageText(root);
            return 0;
        }
        inv.out << helpText(*sel->command);
        return 0;
    };
}

// The rule on the number of positional words; nullopt when they are fine.
std::optional<std::string> checkArgs(Command& cmd, const std::vector<std::string>& args) {
    // The first broken rule decides the message: with exactArgs of 1, two words give "accepts 1
    // arg(s), received 2".
    const int n = static_cast<int>(args.size());
    if (cmd.exactArgs && n != *cmd.exactArgs) {
        return "accepts " + std::to_string(*cmd.exactArgs) + " arg(s), received " + std::to_string(n);
    }
    if (cmd.minimumArgs && n < *cmd.minimumArgs) {
        return "requires at least " + std::to_string(*cmd.minimumArgs) + " arg(s), only received " +
               std::to_string(n);
    }
    if (cmd.rejectPositional && n > 0) {
        return "unknown command " + quote(args[0]) + " for " + quote(cmd.path());
    }
    return std::nullopt;
}

// Only one hook runs. A command's own hook replaces those of its ancestors, so it must itself do
// whatever it still needs from them.
const Hook* nearestHook(Command& cmd) {
    for (Command* c = &cmd; c != nullptr; c = c->parent()) {
        if (c->persistentPreRun) return &c->persistentPreRun;
    }
    return nullptr;
}

void reportWithUsage(Command& cmd, const std::string& message, std::ostream& err) {
    err << "Error: " << message << "\n" << usageText(cmd) << "\n";
}

int run(Command& root, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto selected = selectCommand(root, args);
    if (!selected) {
        err << "Error: " << selected.error().message() << "\n"
            << "Run '" << root.path() << " --help' for usage.\n";
        return 1;
    }
    Command& cmd = *selected->command;

    std::vector<std::string> positional;
    if (cmd.disableFlagParsing) {
        // Nothing is interpreted here, so even "--help" reaches the handler as an ordinary word.
        positional = selected->args;
    } else {
        auto parsed = parseFlags(cmd, selected->args);
        if (!parsed) {
            reportWithUsage(cmd, parsed.error().message(), err);
            return 1;
        }
        positional = std::move(*parsed);
    }

    // Help comes before the hook and the argument rule, so "--help" works with a wrong number of
    // words and without the hook's effects. A group has no handler and ends here too, with status
    // 0.
    if (cmd.helpRequested() || !cmd.handler) {
        out << helpText(cmd);
        return 0;
    }

    // The hook runs before the words are counted, so its effects happen even when the run then
    // fails on the argument rule.
    if (const Hook* hook = nearestHook(cmd)) (*hook)(cmd, out, err);

    if (auto problem = checkArgs(cmd, positional)) {
        reportWithUsage(cmd, *problem, err);
        return 1;
    }
    // The invocation holds references to local data such as the positional words; a handler must
    // copy what it wants to keep after returning.
    return cmd.handler(Invocation{cmd, positional, out, err});
}

}  // namespace

int execute(Command& root, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    addHelpCommand(root);
    if (root.findChild("completion") == nullptr) addCompletionCommand(root);

    // The completion request exists only for a run that asks for it, so it
    // never shows up in help, suggestions or selection otherwise.
    Command* request = nullptr;
    if (auto pos = firstCommandWord(root, args)) {
        const std::string& word = args[*pos];
        if (word == kCompleteRequest || word == kCompleteRequestNoDesc) {
            // The command has to be in the tree before run, because selection looks it up there
            // like any other.
            request = &root.add(newCompletionRequestCommand(word));
        }
    }
    const int status = run(root, args, out, err);
    // The returned owner is dropped at once, which destroys the command, so the pointer must not
    // be used after this.
    if (request != nullptr) root.remove(*request);
    return status;
}

}  // namespace cli
