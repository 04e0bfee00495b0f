/*
 * Answers the shell's requests for completion candidates and builds the `completion` command with
 * one subcommand per entry of a shell table. A request treats the words before the last as a
 * command line of its own, resolves them with selectCommand, and then offers options, subcommands
 * or nothing, depending on where the last word stands. The reply is plain text, one candidate per
 * line, closed by a directive line. The same table supplies each subcommand's script function and
 * its loading instructions, which are composed only when help asks, since they need the root's
 * name.
 */
#include "cli/complete.h"

#include <algorithm>
#include <ostream>
#include <string_view>
#include <utility>

#include "cli/parse.h"
#include "util/text.h"

namespace cli {
namespace {

struct ShellInfo {
    const char* name;
    std::string (*script)(const std::string&, bool);
    const char* howToLoad;  // the Long text after its first paragraph; %s is the program
};

// Each entry becomes a subcommand of `completion`, and its name is also the key by which
// shellLongText finds the instructions again. The %s marks are filled by plain text replacement,
// not by printf, so a text may hold as many as it needs.
const ShellInfo kShells[] = {
    {"bash", bashScript,
     "The script needs bash 4 or later.\n\n"
     "To use completion in the current shell session:\n\n"
     "\tsource <(%s completion bash)\n\n"
     "To have it in every new session, add that line to ~/.bashrc, or save the\n"
     "script where the bash-completion package looks for it:\n\n"
     "\t%s completion bash > ~/.local/share/bash-completion/completions/%s\n\n"
     "New shells pick up the change.\n"},
    {"fish", fishScript,
     "To use completion in the current shell session:\n\n"
     "\t%s completion fish | source\n\n"
     "To have it in every new session, save the script in fish's completions folder:\n\n"
     "\t%s completion fish > ~/.config/fish/completions/%s.fish\n\n"
     "New shells pick up the change.\n"},
    {"powershell", powershellScript,
     "To use completion in the current shell session:\n\n"
     "\t%s completion powershell | Out-String | Invoke-Expression\n\n"
     "To have it in every new session, add that line to your PowerShell profile\n"
     "(the file named by $PROFILE).\n"},
    {"zsh", zshScript,
     "Completion must be switched on in zsh; if it is not yet, add this to ~/.zshrc:\n\n"
     "\tautoload -U compinit; compinit\n\n"
     "To use completion in the current shell session:\n\n"
     "\tsource <(%s completion zsh)\n\n"
     "To have it in every new session, save the script as _%s in a folder of\n"
     "your $fpath, for example:\n\n"
     "\t%s completion zsh > \"${fpath[1]}/_%s\"\n\n"
     "New shells pick up the change.\n"},
};

// The reply is read line by line, so a second line of a description would pass for another
// candidate. Text without a newline comes back whole.
std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

using Candidates = std::vector<std::pair<std::string, std::string>>;  // name, description

// An empty current word matches every name. The help command is not counted as listed, so it needs
// its own test to be offered.
void addSubcommands(Command& cmd, const std::string& current, Candidates& out) {
    std::vector<Command*> children;
    for (const auto& c : cmd.children()) {
        if ((c->isListed() || c->isHelpCommand()) && c->name().starts_with(current)) children.push_back(c.get());
    }
    std::sort(children.begin(), children.end(), [](Command* a, Command* b) { return a->name() < b->name(); });
    for (Command* c : children) out.emplace_back(c->name(), firstLine(c->shortText));
}

// A lone "-" offers both forms of each visible option, "--ver" only long names such as
// "--version", and "-v" only the one-letter form.
void addOptions(Command& cmd, const std::string& current, Candidates& out) {
    std::vector<Flag*> flags = cmd.ownFlagSet();
    for (Flag* f : cmd.inheritedFlagSet()) flags.push_back(f);
    std::sort(flags.begin(), flags.end(), [](Flag* a, Flag* b) { return a->name < b->name; });
    const bool longOnly = current.starts_with("--");
    for (Flag* f : flags) {
        if (f->hidden) continue;
        std::string longForm = "--" + f->name;
        if (longForm.starts_with(current)) out.emplace_back(longForm, firstLine(f->usage));
        if (!longOnly && f->shorthand != 0) {
            std::string shortForm = std::string("-") + f->shorthand;
            if (shortForm.starts_with(current)) out.emplace_back(shortForm, firstLine(f->usage));
        }
    }
}

// Whether the last word is an option that still waits for its value.
bool awaitsValue(Command& cmd, const std::vector<std::string>& words) {
    // With a text option "output", a last word of "--output" waits for a value, while "--output=x"
    // already carries one. Joined letters such as "-ab" match neither branch, so they count as not
    // waiting, as does an unknown option.
    if (words.empty()) return false;
    const std::string& w = words.back();
    if (w.find('=') != std::string::npos || w == "--") return false;
    const Flag* f = nullptr;
    if (w.starts_with("--")) {
        f = cmd.lookupFlag(w.substr(2));
    } else if (w.size() == 2 && w[0] == '-') {
        f = cmd.lookupShorthand(w[1]);
    }
    return f != nullptr && f->kind != FlagKind::Switch;
}

}  // namespace

// The list of words must not be empty, because both the copy and back() rely on a last word. The
// request command's minimumArgs of 1 ensures this before its handler runs.
void writeCandidates(Command& root, const std::vector<std::string>& words, bool descriptions, std::ostream& out) {
    const std::vector<std::string> before(words.begin(), words.end() - 1);
    const std::string& current = words.back();

    auto sel = selectCommand(root, before);
    if (!sel) {
        // Without a selected command there is no tree position to complete from, so the reply is
        // the single line ":1".
        out << ":" << kDirectiveError << "\n";
        return;
    }
    Command& cmd = *sel->command;
    const bool afterDashes = std::find(sel->args.begin(), sel->args.end(), "--") != sel->args.end();

    Candidates candidates;
    // This test comes before the one for a leading dash: after an option that needs a value,
    // parseFlags would take even "-x" as that value, so offering options there would mislead.
    if (afterDashes || awaitsValue(cmd, sel->args)) {
        // A positional word or an option's value: nothing to offer.
    } else if (current.starts_with("-")) {
        // Once the word holds '=', the part being typed is the option's value, for which there are
        // no candidates.
        if (current.find('=') == std::string::npos) addOptions(cmd, current, candidates);
    } else if (cmd.isHelpCommand()) {
        // help takes a command path: offer the commands below what it names.
        auto topic = selectCommand(root, sel->args);
        // The topic is resolved from the root, just as the help handler does it. A command word
        // left over means the path names no known command, so nothing is offered below it.
        if (topic && !firstCommandWord(*topic->command, topic->args)) addSubcommands(*topic->command, current, candidates);
    } else if (!firstCommandWord(cmd, sel->args)) {
        addSubcommands(cmd, current, candidates);
    }

    for (const auto& [name, desc] : candidates) {
        out << name;
        if (descriptions && !desc.empty()) out << "\t" << desc;
        out << "\n";
    }
    // The line ":4" is sent even when no candidate was found, which keeps the shell from filling
    // the gap with file names.
    out << ":" << kDirectiveNoFileComp << "\n";
}

std::unique_ptr<Command> newCompletionRequestCommand(const std::string& invokedAs) {
    auto c = std::make_unique<Command>(std::string(kCompleteRequest) + " [command-line]",
                                       "Request completion candidates for a partial command line",
                                       "Prints the candidates for the last word of the given command line, one per "
                                       "line,\nthen a line of a colon and a number that tells the shell how to use "
                                       "them.\nThe completion scripts call this; it is not meant to be run by hand.");
    // Both request words must select this command, whichever was typed; only the descriptions
    // differ between them.
    c->aliases = {kCompleteRequestNoDesc};
    c->hidden = true;
    // The words belong to the command line being completed. Parsed here, an unfinished "--ver"
    // would fail as an unknown flag and "--help" would print this command's own help.
    c->disableFlagParsing = true;
    c->minimumArgs = 1;
    const bool descriptions = invokedAs != kCompleteRequestNoDesc;
    c->handler = [descriptions](const Invocation& inv) {
        writeCandidates(*inv.command.root(), inv.args, descriptions, inv.out);
        return 0;
    };
    return c;
}

namespace {

std::string groupLongText(Command& group) {
    return "Generate the autocompletion script for " + group.root()->name() +
           " for the specified shell.\nSee each sub-command's help for details on how to use the generated "
           "script.\n";
}

std::string shellLongText(Command& sub) {
    const std::string name = sub.name();
    for (const ShellInfo& shell : kShells) {
        if (name == shell.name) {
            return "Generate the autocompletion script for the " + name + " shell.\n\n" +
                   velmo::text::replaceAll(shell.howToLoad, "%s", sub.root()->name());
        }
    }
    return {};
}

}  // namespace

void addCompletionCommand(Command& root) {
    auto& group = root.add("completion", "Generate the autocompletion script for the specified shell");
    group.composeLongText = groupLongText;
    for (const ShellInfo& shell : kShells) {
        const std::string name = shell.name;
        auto& sub = group.add(name, "Generate the autocompletion script for " + name);
        sub.composeLongText = shellLongText;
        // These commands take no words, so an extra one is reported as an unknown command rather
        // than silently ignored.
        sub.rejectPositional = true;
        sub.noFlagsInUseLine = name == "bash";
        // The switch's value lives as long as the handler that reads it.
        auto noDescriptions = std::make_shared<bool>(false);
        sub.flagSwitch("no-descriptions", 0, noDescriptions.get(), false, "disable completion descriptions");
        auto script = shell.script;
        // The switch is read when the handler runs, after parseFlags has had its chance to set it;
        // reading it while the tree is built would always give false.
        sub.handler = [noDescriptions, script](const Invocation& inv) {
            inv.out << script(inv.command.root()->name(), !*noDescriptions);
            return 0;
        };
    }
}

}  // namespace cli
