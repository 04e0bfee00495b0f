/*
 * Picks the command a command line means by taking one command word at a time and descending from
 * the root. Each chosen word is removed, while options and their values stay in order for the
 * later reading of flags. If the walk never leaves the root and a word remains, that word may be
 * reported as unknown, with subcommands of similar spelling suggested.
 */
#include <algorithm>

#include "cli/parse.h"
#include "util/quote.h"
#include "util/text.h"

namespace cli {

using velmo::text::quote;
using velmo::text::toLowerASCII;

namespace {

// An undeclared option arrives as null and counts as taking a value, so the word after it is
// passed over.
bool isSwitch(const Flag* f) { return f != nullptr && f->kind == FlagKind::Switch; }

}  // namespace

std::optional<size_t> firstCommandWord(Command& cmd, const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        const bool hasEquals = s.find('=') != std::string::npos;
        // Must come before the "--name" test, which "--" would also pass, hiding the next word.
        if (s == "--") return std::nullopt;
        // The automatic --help is not declared yet while the command is
        // being chosen, so it counts as an option that takes a value here.
        if (s.starts_with("--") && !hasEquals) {
            if (!isSwitch(cmd.lookupFlag(s.substr(2), /*declaredOnly=*/true))) ++i;
            continue;
        }
        if (s.size() == 2 && s[0] == '-' && !hasEquals) {
            if (!isSwitch(cmd.lookupShorthand(s[1], /*declaredOnly=*/true))) ++i;
            continue;
        }
        // An empty word is passed over, as is a lone "-".
        if (!s.empty() && s[0] != '-') return i;
    }
    return std::nullopt;
}

velmo::Result<Selection> selectCommand(Command& root, const std::vector<std::string>& args) {
    Selection sel{&root, args};
    for (;;) {
        // The search restarts from the first word after each step, because the new command may
        // declare options its parent did not.
        auto pos = firstCommandWord(*sel.command, sel.args);
        if (!pos) break;
        Command* next = sel.command->findChild(sel.args[*pos]);
        if (next == nullptr) break;
        // With --proxy taking a value, "--proxy x auth status" shrinks to "--proxy x status" and
        // then to "--proxy x".
        sel.args.erase(sel.args.begin() + static_cast<std::ptrdiff_t>(*pos));
        sel.command = next;
    }
    // A root with its own argument rule takes positional words; otherwise
    // they can only be a mistyped command.
    const bool rootHasArgRule = root.exactArgs || root.minimumArgs || root.rejectPositional;
    if (sel.command == &root && !root.children().empty() && !rootHasArgRule) {
        if (auto pos = firstCommandWord(root, sel.args)) {
            const std::string& word = sel.args[*pos];
            return velmo::Error("unknown command " + quote(word) + " for " + quote(root.path()) +
                                suggestionText(root, word));
        }
    }
    return sel;
}

size_t editDistance(const std::string& a0, const std::string& b0) {
    const std::string a = toLowerASCII(a0), b = toLowerASCII(b0);
    // Two rows replace the full table: prev holds the distances for one character of a fewer than
    // cur.
    std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
        }
        std::swap(prev, cur);
    }
    // The swap leaves the last finished row in prev, which also holds for an empty a. "lgoin"
    // against "login" gives 2, as a swapped pair costs two edits.
    return prev[b.size()];
}

std::string suggestionText(Command& root, const std::string& word) {
    std::vector<std::string> names;
    const std::string lw = toLowerASCII(word);
    for (const auto& c : root.children()) {
        if (!c->isListed()) continue;
        const std::string name = c->name();
        // The prefix test catches short beginnings that are too far away by distance: "a" is 3
        // edits from "auth".
        if (editDistance(word, name) <= 2 || toLowerASCII(name).starts_with(lw)) names.push_back(name);
    }
    if (names.empty()) return "";
    std::sort(names.begin(), names.end());
    std::string out = "\n\nDid you mean this?\n";
    for (const auto& n : names) out += "\t" + n + "\n";
    return out;
}

}  // namespace cli
