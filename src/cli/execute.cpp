// Placeholder run loop: selection, parsing, help and errors come with the
// command-line framework's full implementation.
#include <ostream>

#include "cli/command.h"

namespace cli {

int execute(Command& root, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Command* cmd = &root;
    std::vector<std::string> rest;
    for (const auto& a : args) {
        if (Command* c = cmd->findChild(a); c != nullptr && rest.empty()) {
            cmd = c;
        } else {
            rest.push_back(a);
        }
    }
    if (!cmd->handler) {
        out << cmd->shortText << "\n";
        return 0;
    }
    if (root.persistentPreRun) root.persistentPreRun(*cmd, out, err);
    return cmd->handler(Invocation{*cmd, rest, out, err});
}

}  // namespace cli
