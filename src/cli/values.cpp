/*
 * Turns option text into switch values and 64-bit integers, or into errors that quote the text as
 * typed. An integer loses its sign and base prefix first, then its digits are added up without a
 * sign, and only then are underscores and the signed range checked.
 */
#include "cli/values.h"

#include "util/ascii.h"
#include "util/quote.h"

namespace cli {

using velmo::ascii::toLower;
using velmo::text::quote;

namespace {

velmo::Error notAnInteger(const std::string& text) {
    return velmo::Error("parse error: " + quote(text) + " is not a valid integer");
}

velmo::Error outOfRange(const std::string& text) {
    return velmo::Error("parse error: " + quote(text) + " is out of range for a 64-bit integer");
}

// Underscores are only allowed between digits, or between a base prefix and
// a digit: "1_000" and "0x_ff" pass, "_1", "1__0" and "1_" do not.
bool underscoresWellPlaced(const std::string& digitsWithPrefix) {
    const std::string& s = digitsWithPrefix;
    char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
    size_t i = 0;
    bool hex = false;
    char prefix = s.size() >= 2 && s[0] == '0' ? toLower(s[1]) : '\0';
    if (prefix == 'b' || prefix == 'o' || prefix == 'x') {
        i = 2;
        // The prefix counts as a digit, which is what lets an underscore follow it directly.
        saw = '0';
        hex = prefix == 'x';
    }
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (hex ? velmo::ascii::isHexDigit(c) : velmo::ascii::isDigit(c)) {
            saw = '0';
            continue;
        }
        if (c == '_') {
            if (saw != '0') return false;
            saw = '_';
            continue;
        }
        if (saw == '_') return false;
        saw = '!';
    }
    return saw != '_';
}

}  // namespace

velmo::Result<bool> parseSwitchValue(const std::string& t) {
    if (t == "1" || t == "t" || t == "T" || t == "true" || t == "TRUE" || t == "True") return true;
    if (t == "0" || t == "f" || t == "F" || t == "false" || t == "FALSE" || t == "False") return false;
    return velmo::Error("parse error: " + quote(t) + " is not a valid switch value");
}

velmo::Result<std::int64_t> parseIntValue(const std::string& text) {
    if (text.empty()) return notAnInteger(text);
    std::string s = text;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    if (s.empty()) return notAnInteger(text);

    // Kept because s loses its prefix below, and the underscore check needs to see it.
    const std::string withPrefix = s;
    unsigned base = 10;
    if (s[0] == '0') {
        // At least one character must follow the prefix. A bare "0x" therefore falls to the octal
        // branch, where "x" is rejected as a digit.
        if (s.size() >= 3 && toLower(s[1]) == 'b') {
            base = 2;
            s.erase(0, 2);
        } else if (s.size() >= 3 && toLower(s[1]) == 'o') {
            base = 8;
            s.erase(0, 2);
        } else if (s.size() >= 3 && toLower(s[1]) == 'x') {
            base = 16;
            s.erase(0, 2);
        } else {
            // "010" gives 8 and "08" is an error. For "0" alone nothing is left to loop over, and
            // n stays 0.
            base = 8;
            s.erase(0, 1);
        }
    }

    // Accumulate the magnitude with overflow checks; the limit is 2^63 so
    // that the most negative value still fits.
    const std::uint64_t limit = std::uint64_t{1} << 63;
    std::uint64_t n = 0;
    bool underscores = false;
    bool overflow = false;
    for (char c : s) {
        unsigned d;
        if (c == '_') {
            underscores = true;
            continue;
        }
        if (velmo::ascii::isDigit(c)) {
            d = static_cast<unsigned>(c - '0');
        } else if (velmo::ascii::isLetter(c)) {
            d = static_cast<unsigned>(toLower(c) - 'a' + 10);
        } else {
            return notAnInteger(text);
        }
        if (d >= base) return notAnInteger(text);
        // Tests, without overflowing itself, whether n * base + d would exceed the largest
        // unsigned value. Characters after the break are not examined, so the text is reported as
        // out of range whatever follows.
        if (n > (~std::uint64_t{0} - d) / base) {
            overflow = true;
            break;
        }
        n = n * base + d;
    }
    if (overflow) return outOfRange(text);
    if (underscores && !underscoresWellPlaced(withPrefix)) return notAnInteger(text);
    if (!negative && n >= limit) return outOfRange(text);
    if (negative && n > limit) return outOfRange(text);
    // A magnitude of 2^63 has no positive int64_t counterpart to negate, so INT64_MIN is returned
    // directly. Without the minus sign the same digits were already refused above.
    if (negative) return n == limit ? INT64_MIN : -static_cast<std::int64_t>(n);
    return static_cast<std::int64_t>(n);
}

}  // namespace cli
