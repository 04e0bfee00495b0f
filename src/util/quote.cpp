#include "util/quote.h"

namespace velmo::text {
namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the
// bytes there are not a valid, shortest-form encoding of a code point.
size_t decodeUtf8(const std::string& s, size_t i, char32_t& cp) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c0 = b(i);
    if (c0 < 0x80) {
        cp = c0;
        return 1;
    }
    size_t len;
    char32_t min;
    if ((c0 & 0xE0) == 0xC0) {
        len = 2;
        cp = c0 & 0x1F;
        min = 0x80;
    } else if ((c0 & 0xF0) == 0xE0) {
        len = 3;
        cp = c0 & 0x0F;
        min = 0x800;
    } else if ((c0 & 0xF8) == 0xF0) {
        len = 4;
        cp = c0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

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
    if ((c & 0xFFFE) == 0xFFFE) return false;
    if (c >= 0xE0000) return false;
    return true;
}

const char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, const char* prefix, unsigned long v, int digits) {
    out += prefix;
    for (int k = digits - 1; k >= 0; --k) out += kHex[(v >> (4 * k)) & 0xF];
}

void appendEscaped(std::string& out, char32_t c, char quoteChar) {
    if (c == static_cast<char32_t>(quoteChar) || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
        return;
    }
    if (printable(c)) {
        appendUtf8(out, c);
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
        char32_t cp;
        size_t n = decodeUtf8(s, i, cp);
        if (n == 0) return false;
        if (cp == '`' || cp == 0xFEFF) return false;
        if (cp != '\t' && (cp < 0x20 || cp == 0x7F)) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::string quote(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        size_t n = decodeUtf8(s, i, cp);
        if (n == 0) {
            appendHex(out, "\\x", static_cast<unsigned char>(s[i]), 2);
            ++i;
            continue;
        }
        appendEscaped(out, cp, '"');
        i += n;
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
