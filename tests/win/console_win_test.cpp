// The console's text: the command line split into words, and UTF-8 written
// in pieces.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/console/console_text_win.h"
#include "platform/utf16_win.h"

namespace {

// Each case pairs a raw line with the exact words expected; even an empty line yields one word,
// the empty program name.
TEST(ConsoleWin, CommandLineSplitByTheRuntimesRules) {
    struct Case {
        const wchar_t* line;
        std::vector<std::wstring> words;
    };
    // After the program name, backslashes are special only before a quote: three leave one
    // backslash and a literal quote, four leave two and the quote opens or closes a quoted part.
    const Case cases[] = {
        {L"velmo-cli.exe", {L"velmo-cli.exe"}},
        {L"\"C:\\Program Files\\v\\velmo-cli.exe\" version", {L"C:\\Program Files\\v\\velmo-cli.exe", L"version"}},
        // The program name takes backslashes as they are.
        {L"\"C:\\v dir\\\" a\\", {L"C:\\v dir\\", L"a\\"}},
        {L"x  a\tb   ", {L"x", L"a", L"b"}},
        {L"x \"two words\" \"\" tail", {L"x", L"two words", L"", L"tail"}},
        {L"x a\\\\b a\\\"b", {L"x", L"a\\\\b", L"a\"b"}},
        {L"x a\\\\\\\"b \"c\\\\\" d\\\\\\\\\"e f\"", {L"x", L"a\\\"b", L"c\\", L"d\\\\e f"}},
        {L"x \"a\"\"b\" \"\"\"\"", {L"x", L"a\"b", L"\""}},
        {L"x ab\"c d\"e", {L"x", L"abc de"}},
        {L"x \"unclosed quote", {L"x", L"unclosed quote"}},
        {L"", {L""}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::win::splitCommandLine(c.line), c.words) << "line: [" << platform::win::narrow(c.line) << "]";
}

TEST(ConsoleWin, Utf8SplitAcrossWritesIsHeldBack) {
    // ✓ (3 bytes), → (3 bytes), 🆕 (4 bytes, a surrogate pair).
    const std::string text = "\xe2\x9c\x93 \xe2\x86\x92 \xf0\x9f\x86\x95!";
    // The text has 13 bytes, so the 14 cuts include an empty piece at either end and every split
    // inside a sequence.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        platform::win::UTF8Decoder d;
        std::wstring out = d.feed(text.substr(0, cut));
        out += d.feed(text.substr(cut));
        out += d.finish();
        EXPECT_EQ(out, L"\u2713 \u2192 \U0001F195!") << "cut at " << cut;
    }
    platform::win::UTF8Decoder bad;
    // The byte 0xff can't start a sequence and is replaced at once, while e2 9c may still be
    // completed, so it waits for finish(). The literal is split because \xffb would read as one
    // escape.
    EXPECT_EQ(bad.feed("a\xff" "b\xe2\x9c"), L"a\uFFFDb");
    EXPECT_EQ(bad.finish(), L"\uFFFD") << "a sequence the stream never finished";
}

}  // namespace
