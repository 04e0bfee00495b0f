#include "platform/console/console_text_win.h"

#include <windows.h>

#include "platform/utf16_win.h"

namespace platform::win {

std::vector<std::wstring> splitCommandLine(std::wstring_view line) {
    std::vector<std::wstring> words;
    size_t i = 0, n = line.size();
    // The program name: quotes group, nothing is escaped.
    std::wstring name;
    bool quoted = false;
    for (; i < n; ++i) {
        wchar_t c = line[i];
        if (c == L'"') {
            quoted = !quoted;
        } else if (!quoted && (c == L' ' || c == L'\t')) {
            break;
        } else {
            name += c;
        }
    }
    words.push_back(name);
    for (;;) {
        while (i < n && (line[i] == L' ' || line[i] == L'\t')) ++i;
        if (i >= n) return words;
        std::wstring word;
        quoted = false;
        while (i < n) {
            wchar_t c = line[i];
            if (c == L'\\') {
                size_t count = 0;
                for (; i < n && line[i] == L'\\'; ++i) ++count;
                if (i < n && line[i] == L'"') {
                    word.append(count / 2, L'\\');
                    // An odd count escapes the quote; an even one leaves it
                    // to group, on the next round.
                    if (count % 2 == 1) {
                        word += L'"';
                        ++i;
                    }
                } else {
                    word.append(count, L'\\');
                }
                continue;
            }
            if (c == L'"') {
                if (quoted && i + 1 < n && line[i + 1] == L'"') {
                    word += L'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            if (!quoted && (c == L' ' || c == L'\t')) break;
            word += c;
            ++i;
        }
        words.push_back(word);
    }
}

namespace {

// The length of the sequence a lead byte starts; 0 for a byte that cannot
// start one.
size_t sequenceLength(unsigned char b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::wstring UTF8Decoder::feed(std::string_view bytes) {
    pending_.append(bytes.data(), bytes.size());
    // Hold back an unfinished sequence at the end: a lead byte within the
    // last three bytes followed only by continuation bytes, fewer than it
    // needs.
    size_t keep = 0;
    for (size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
        auto b = static_cast<unsigned char>(pending_[pending_.size() - back]);
        if ((b & 0xC0) == 0x80) continue;
        size_t need = sequenceLength(b);
        if (need > back) keep = back;
        break;
    }
    std::string ready = pending_.substr(0, pending_.size() - keep);
    pending_.erase(0, pending_.size() - keep);
    return widen(ready);
}

std::wstring UTF8Decoder::finish() {
    std::wstring out = pending_.empty() ? std::wstring() : std::wstring(1, L'\uFFFD');
    pending_.clear();
    return out;
}

}  // namespace platform::win
