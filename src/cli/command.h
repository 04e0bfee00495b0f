#pragma once
// A small, generic command-line framework: nested commands, long and
// one-letter options (local, persistent, hidden), exact argument counts,
// generated help and usage, a help command, completion scripts, and a hook
// that runs before each handler. It knows nothing of this program's commands.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli {

class Command;

enum class FlagKind { Switch, Text, Integer };

// One option. The value lives in a variable owned by the command that
// declared it; the framework writes it while parsing.
struct Flag {
    std::string name;       // long name, without dashes
    char shorthand = 0;     // one-letter name, 0 when none
    FlagKind kind = FlagKind::Switch;
    std::string usage;      // help text
    bool hidden = false;    // works, but never shown in help
    bool* switchValue = nullptr;
    std::string* textValue = nullptr;
    std::int64_t* intValue = nullptr;
    std::string defaultText;  // the default in its text form ("false", "", "0", "20")
    bool changed = false;     // set when the command line gave it

    // "false", "" or "0": the kind's empty value, not shown in help.
    bool defaultIsZero() const;
};

// What a handler receives. Handlers write their own output and return the
// process exit status; they never hand errors back to the framework.
struct Invocation {
    Command& command;
    const std::vector<std::string>& args;
    std::ostream& out;
    std::ostream& err;
};

using Handler = std::function<int(const Invocation&)>;
using Hook = std::function<void(Command&, std::ostream& out, std::ostream& err)>;

class Command {
public:
    Command(std::string use, std::string shortText, std::string longText = {});
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    std::string use;
    std::string shortText;
    std::string longText;
    // When set, the long text is composed only when help shows it, for texts
    // built at run time that would otherwise cost every start.
    std::string (*composeLongText)(Command&) = nullptr;
    Handler handler;                 // empty for a group
    std::optional<int> exactArgs;    // the exact-argument-count rule, if any
    std::optional<int> minimumArgs;  // "requires at least N arg(s)" (completion request only)
    bool hidden = false;
    bool disableFlagParsing = false; // words reach the handler untouched
    bool noFlagsInUseLine = false;   // usage line never gets " [flags]"
    // Positional words fail with "unknown command %q for %q" (completion scripts).
    bool rejectPositional = false;
    // Further words that select this command (the completion request only).
    std::vector<std::string> aliases;
    // Runs before the handler of this command or any command below it; the
    // nearest one up the tree wins.
    Hook persistentPreRun;

    // The long text as help shows it: composed, or else longText.
    std::string fullLongText();

    // Name: the first word of use.
    std::string name() const;
    // Names from the root down, separated by single spaces.
    std::string path() const;
    Command* parent() const { return parent_; }
    Command* root();
    const std::vector<std::unique_ptr<Command>>& children() const { return children_; }
    // The subcommand whose name (or alias) is exactly the word.
    Command* findChild(const std::string& name) const;

    Command& add(std::unique_ptr<Command> child);
    Command& add(std::string use, std::string shortText, std::string longText = {});
    // Takes the subcommand out of the tree again.
    std::unique_ptr<Command> remove(Command& child);

    // Shown in command lists and offered as a suggestion: not hidden, not the
    // automatic help command, and runnable or holding such a subcommand.
    bool isListed() const;
    bool hasListedChildren() const;
    bool isHelpCommand() const { return isHelpCommand_; }
    void markAsHelpCommand() { isHelpCommand_ = true; }

    // Option declaration. Persistent options hold for this command and
    // every command below it.
    Flag& flagSwitch(const std::string& name, char shorthand, bool* target, bool def,
                     const std::string& usage, bool persistent = false);
    Flag& flagText(const std::string& name, char shorthand, std::string* target,
                   const std::string& def, const std::string& usage, bool persistent = false);
    Flag& flagInt(const std::string& name, char shorthand, std::int64_t* target, std::int64_t def,
                  const std::string& usage, bool persistent = false);

    const std::vector<std::unique_ptr<Flag>>& localFlags() const { return localFlags_; }
    const std::vector<std::unique_ptr<Flag>>& persistentFlags() const { return persistentFlags_; }

    // The automatic --help/-h switch that every command has.
    Flag& helpFlag();
    bool helpRequested() const { return helpFlagValue_; }

    // Looks up an option known to this command: local, own persistent,
    // inherited persistent, and (unless declaredOnly) the automatic --help.
    Flag* lookupFlag(const std::string& name, bool declaredOnly = false);
    Flag* lookupShorthand(char c, bool declaredOnly = false);

    // The options of the "Flags:" table (local, own persistent, --help) and
    // of the "Global Flags:" table (ancestors' persistent ones not shadowed
    // here), each sorted by long name, hidden ones included.
    std::vector<Flag*> ownFlagSet();
    std::vector<Flag*> inheritedFlagSet();

private:
    Flag& addFlag(const std::string& name, char shorthand, FlagKind kind, const std::string& usage,
                  std::string defaultText, bool persistent);

    std::vector<std::unique_ptr<Command>> children_;
    std::vector<std::unique_ptr<Flag>> localFlags_;
    std::vector<std::unique_ptr<Flag>> persistentFlags_;
    Command* parent_ = nullptr;
    bool helpFlagValue_ = false;
    bool isHelpCommand_ = false;
    Flag helpFlag_;
};

}  // namespace cli
