#pragma once
// The text helpers behind console_win.cpp, apart so that tests can reach
// them. Used only by the *_win.cpp halves of the platform layer.

#include <string>
#include <string_view>
#include <vector>

namespace platform::win {

// Splits a command line into words by the C runtime's documented rules:
// the program name ends at the first blank outside quotes and takes
// backslashes as they are; after it, blanks separate words, quotes group
// them, 2n backslashes before a quote give n and the quote groups, 2n+1 give
// n and a literal quote, "" inside quotes gives one quote, and backslashes
// elsewhere are literal. The program name comes first.
std::vector<std::wstring> splitCommandLine(std::wstring_view line);

// UTF-8 to UTF-16 for a stream written in pieces: a character whose bytes
// are split across two writes is held back until the rest arrives. Bytes
// that are not UTF-8 become U+FFFD.
class UTF8Decoder {
public:
    std::wstring feed(std::string_view bytes);
    // What is held back when the stream ends, as U+FFFD.
    std::wstring finish();

private:
    std::string pending_;
};

}  // namespace platform::win
