/*
 * Sorts the words left after command selection into option values and positional words. One pass
 * over the words looks up each option on the command, converts its value by kind and writes it
 * straight into the variable the option points to. The first error ends the pass, and options set
 * before it keep their new values.
 */
#include "cli/parse.h"
#include "util/quote.h"
#include "cli/values.h"

namespace cli {

using velmo::text::quote;
using velmo::text::quoteChar;

namespace {

// The option as written in "invalid argument" reports: "-x, --name" or "--name".
std::string displayName(const Flag& f) {
    if (f.shorthand != 0) return std::string("-") + f.shorthand + ", --" + f.name;
    return "--" + f.name;
}

// A failed conversion returns before anything is written, so the variable and the changed mark
// stay as they were. Text accepts any value, the empty one included.
velmo::Result<void> setValue(Flag& f, const std::string& value) {
    switch (f.kind) {
        case FlagKind::Switch: {
            auto v = parseSwitchValue(value);
            if (!v) return v.error();
            *f.switchValue = *v;
            break;
        }
        case FlagKind::Integer: {
            auto v = parseIntValue(value);
            if (!v) return v.error();
            *f.intValue = *v;
            break;
        }
        case FlagKind::Text:
            *f.textValue = value;
            break;
    }
    f.changed = true;
    return velmo::ok();
}

velmo::Result<void> setFlag(Flag& f, const std::string& value) {
    auto set = setValue(f, value);
    if (!set) {
        return velmo::Error("invalid argument " + quote(value) + " for " + quote(displayName(f)) +
                            " flag: " + set.error().message());
    }
    return velmo::ok();
}

// A byte shown as a single letter: values above 0x7F stand for the code
// point of the same number, so the report stays valid UTF-8.
std::string letter(char c) { return quoteChar(static_cast<unsigned char>(c)); }

}  // namespace

velmo::Result<std::vector<std::string>> parseFlags(Command& cmd, const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        // An empty word and a lone "-" are positional, not options.
        if (s.size() < 2 || s[0] != '-') {
            positional.push_back(s);
            continue;
        }
        if (s == "--") {
            // The "--" itself is dropped and everything after it is taken as it stands, even words
            // that start with a dash.
            positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (s[1] == '-') {
            // --name, --name=value, --name value
            std::string name = s.substr(2);
            // Reading the first character is valid because "--" alone was handled above, so the
            // name has at least one. This turns away "---x" and "--=x".
            if (name[0] == '-' || name[0] == '=') return velmo::Error("bad flag syntax: " + s);
            std::optional<std::string> value;
            // Only the first '=' splits: "--set=a=b" gives the name "set" and the value "a=b".
            // "--set=" gives an empty value, which differs from a missing one.
            if (auto eq = name.find('='); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.erase(eq);
            }
            Flag* f = cmd.lookupFlag(name);
            if (f == nullptr) return velmo::Error("unknown flag: --" + name);
            if (!value) {
                if (f->kind == FlagKind::Switch) {
                    // A switch never takes the next word: "--force false" turns it on and leaves
                    // "false" positional. Turning it off needs "--force=false".
                    value = "true";
                } else if (i + 1 < args.size()) {
                    // The next word is the value whatever it looks like, a leading dash included;
                    // advancing the index keeps it from being read again.
                    value = args[++i];
                } else {
                    return velmo::Error("flag needs an argument: " + s);
                }
            }
            VELMO_TRY(setFlag(*f, *value));
            continue;
        }
        // -x, -xvalue, -x=value, -x value, and joined switches -abc
        std::string group = s.substr(1);
        // Each round uses up one letter, and only a switch leaves the rest for another round. With
        // a switch v and an integer n, "-vn5" sets v, goes on with "n5", and gives n the value 5.
        while (!group.empty()) {
            const char c = group[0];
            Flag* f = cmd.lookupShorthand(c);
            if (f == nullptr) return velmo::Error("unknown shorthand flag: " + letter(c) + " in -" + group);
            std::string value;
            std::string rest = group.substr(1);
            // This comes before the switch case so that "-v=false" reaches the switch as a value
            // instead of being read as more letters.
            if (group.size() > 2 && group[1] == '=') {
                value = group.substr(2);
                rest.clear();
            } else if (f->kind == FlagKind::Switch) {
                value = "true";
            } else if (group.size() > 1) {
                value = group.substr(1);
                rest.clear();
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return velmo::Error("flag needs an argument: " + letter(c) + " in -" + group);
            }
            VELMO_TRY(setFlag(*f, value));
            group = rest;
        }
    }
    return positional;
}

}  // namespace cli
