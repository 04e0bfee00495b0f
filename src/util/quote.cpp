/*
 * Renders strings and single code points as quoted text for messages. quote() decodes its input
 * step by step and hands valid characters to appendEscaped(), which tries the quote and backslash
 * first, then printable characters, named escapes and finally hex. backquote() scans the whole
 * string before choosing the raw form, and otherwise falls back to quote().
 */
#include "util/quote.h"

#include "util/hex.h"
#include "util/utf8.h"

namespace velmo::text {
namespace {

// Characters shown as they are: graphic characters and the plain space.
// Controls, format characters, separators other than the space, private-use
// and non-characters are escaped.
bool printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return false;
    if (c == 0x1680 || c == 0x180E) return false;
    if (c >= 0x2000 && c <= 0x200F) return false;
    if (c >= 0x2028 && c <= 0x202F) return false;
    if (c >= 0x205F && c <= 0x206F) return false;
    if (c == 0x3000 || c == 0xFEFF) return false;
    if (c >= 0xE000 && c <= 0xF8FF) return false;
    if (c >= 0xFFF0 && c <= 0xFFFB) return false;
    // The mask drops the lowest bit and the plane number, so the last two code points of each
    // plane match: 0x1FFFF & 0xFFFE is 0xFFFE.
    if ((c & 0xFFFE) == 0xFFFE) return false;
    if (c >= 0xE0000) return false;
    return true;
}

void appendHex(std::string& out, const char* prefix, unsigned long v, int digits) {
    out += prefix;
    hex::append(out, v, digits);
}

void appendEscaped(std::string& out, char32_t c, char quoteChar) {
    // This must come before printable(), which accepts quotes and backslashes. Only the
    // surrounding kind of quote is escaped, so quote("it's") keeps its apostrophe.
    if (c == static_cast<char32_t>(quoteChar) || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
        return;
    }
    if (printable(c)) {
        utf8::append(out, c);
        return;
    }
    switch (c) {
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\v': out += "\\v"; return;
        default: break;
    }
    if (c < 0x20 || c == 0x7F) {
        appendHex(out, "\\x", c, 2);
    } else if (c < 0x10000) {
        appendHex(out, "\\u", c, 4);
    } else {
        appendHex(out, "\\U", c, 8);
    }
}

bool canBackquote(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        utf8::Rune r = utf8::decodeAt(s, i);
        if (!r.valid) return false;
        char32_t cp = r.cp;
        // Nothing can be escaped between backquotes, so a backquote in the text would end it
        // early.
        if (cp == '`' || cp == 0xFEFF) return false;
        if (cp != '\t' && (cp < 0x20 || cp == 0x7F)) return false;
        i += r.len;
    }
    return true;
}

}  // namespace

std::string quote(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        utf8::Rune r = utf8::decodeAt(s, i);
        if (!r.valid) {
            // The cast keeps a negative char from widening into a huge number. Only one byte is
            // skipped, so decoding resumes right after it.
            appendHex(out, "\\x", static_cast<unsigned char>(s[i]), 2);
            ++i;
            continue;
        }
        appendEscaped(out, r.cp, '"');
        i += r.len;
    }
    out += '"';
    return out;
}

std::string quoteChar(char32_t c) {
    std::string out = "'";
    appendEscaped(out, c, '\'');
    out += '\'';
    return out;
}

std::string backquote(const std::string& s) {
    if (!canBackquote(s)) return quote(s);
    return "`" + s + "`";
}

std::string backquoteList(const std::vector<std::string>& words) {
    std::string out = "[";
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        out += backquote(words[i]);
    }
    out += ']';
    return out;
}

}  // namespace velmo::text
