/*
 * Builds help and usage as strings and leaves the choice of stream to the caller. The full help is
 * a head followed by the usage text, which joins the usage line, the list of subcommands and up to
 * two option tables. A table's heading appears only if it has a visible option, the same condition
 * by which rows are kept, so no heading stands over an empty table.
 */
#include "cli/help.h"

#include <algorithm>

#include "util/quote.h"

namespace cli {

using velmo::text::quote;

namespace {

std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r' ||
                          s.back() == '\v' || s.back() == '\f')) {
        s.pop_back();
    }
    return s;
}

bool anyVisible(const std::vector<Flag*>& flags) {
    return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden; });
}

// Sorting pointers leaves the command's own list in the order in which the children were added.
std::vector<Command*> sortedChildren(Command& cmd) {
    std::vector<Command*> out;
    for (const auto& c : cmd.children()) out.push_back(c.get());
    std::stable_sort(out.begin(), out.end(), [](Command* a, Command* b) { return a->name() < b->name(); });
    return out;
}

}  // namespace

std::string flagTable(const std::vector<Flag*>& flags) {
    struct Row {
        std::string left, usage;
        const Flag* flag;
    };
    std::vector<Row> rows;
    size_t width = 0;
    for (const Flag* f : flags) {
        if (f->hidden) continue;
        // Six spaces take the place of "  -x, ", so long names line up whether or not there is a
        // one-letter form.
        std::string left = f->shorthand != 0 ? std::string("  -") + f->shorthand + ", --" + f->name
                                             : "      --" + f->name;
        if (f->kind == FlagKind::Text) left += " string";
        if (f->kind == FlagKind::Integer) left += " int";
        width = std::max(width, left.size());
        rows.push_back({left, f->usage, f});
    }
    std::string out;
    for (const Row& r : rows) {
        // The longest left part gets three spaces after it. If that is "  -n, --count int" with 17
        // characters, "  -h, --help" with 12 gets 8, and both help texts start after 20.
        std::string line = r.left + std::string(width - r.left.size() + 3, ' ');
        // A help text of several lines keeps its later lines in the column.
        for (char c : r.usage) {
            line += c;
            if (c == '\n') line += std::string(width + 3, ' ');
        }
        if (!r.flag->defaultIsZero()) {
            line += " (default ";
            line += r.flag->kind == FlagKind::Text ? quote(r.flag->defaultText) : r.flag->defaultText;
            line += ")";
        }
        // Trimming removes the padding that would trail a row with an empty help text.
        out += trimRight(line) + "\n";
    }
    return out;
}

std::string useLine(Command& cmd) {
    // The parent's path is joined with use, not with this command's name, so that argument hints
    // such as "[command]" stay in the line.
    std::string line = cmd.parent() != nullptr ? cmd.parent()->path() + " " + cmd.use : cmd.use;
    if (cmd.noFlagsInUseLine) return line;
    const bool visible = anyVisible(cmd.ownFlagSet()) || anyVisible(cmd.inheritedFlagSet());
    if (visible && line.find("[flags]") == std::string::npos) line += " [flags]";
    return line;
}

std::string usageText(Command& cmd) {
    const bool listsCommands = cmd.hasListedChildren();
    std::string out = "Usage:";
    if (cmd.handler) out += "\n  " + useLine(cmd);
    if (listsCommands) out += "\n  " + cmd.path() + " [command]";

    if (listsCommands) {
        // Names are padded to at least 11 characters. Hidden children are measured too, so one
        // with a long name widens the column, and the subtraction below cannot go under zero.
        size_t pad = 11;
        for (const auto& c : cmd.children()) pad = std::max(pad, c->name().size());
        out += "\n\nAvailable Commands:";
        for (Command* c : sortedChildren(cmd)) {
            // The automatic help command does not count as listed, so it is let through by name.
            if (!c->isListed() && c->name() != "help") continue;
            std::string name = c->name();
            out += "\n  " + name + std::string(pad - name.size(), ' ') + " " + c->shortText;
        }
    }

    auto own = cmd.ownFlagSet();
    // The table ends in a newline; trimming it leaves the spacing between sections to the "\n\n"
    // that opens each one.
    if (anyVisible(own)) out += "\n\nFlags:\n" + trimRight(flagTable(own));
    auto inherited = cmd.inheritedFlagSet();
    if (anyVisible(inherited)) out += "\n\nGlobal Flags:\n" + trimRight(flagTable(inherited));

    if (listsCommands) {
        out += "\n\nUse \"" + cmd.path() + " [command] --help\" for more information about a command.";
    }
    return out + "\n";
}

std::string helpText(Command& cmd) {
    std::string out;
    const std::string longText = cmd.fullLongText();
    std::string head = trimRight(longText.empty() ? cmd.shortText : longText);
    if (!head.empty()) out += head + "\n\n";
    // A group whose subcommands are all hidden still gets its usage text; a command with neither
    // handler nor children shows only its head.
    if (cmd.handler || !cmd.children().empty()) out += usageText(cmd);
    return out;
}

}  // namespace cli
