#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <streambuf>

#include "platform/console/console.h"
#include "platform/console/console_text_win.h"
#include "platform/utf16_win.h"

namespace platform {
namespace {

// Standard output or error when it is a console. The console shows bytes in
// its own code page, which is seldom UTF-8, so the text goes in as UTF-16;
// the console's code page is left alone, as the console belongs to the shell
// that started this program too.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE h) : h_(h) { setp(buf_, buf_ + sizeof buf_); }
    ~ConsoleBuffer() override {
        sync();
        write(decoder_.finish());
    }

protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        std::wstring text = decoder_.feed(std::string_view(pbase(), static_cast<size_t>(pptr() - pbase())));
        setp(buf_, buf_ + sizeof buf_);
        return write(text) ? 0 : -1;
    }

private:
    bool write(const std::wstring& text) {
        size_t off = 0;
        while (off < text.size()) {
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - off, 8192));
            DWORD written = 0;
            if (!::WriteConsoleW(h_, text.data() + off, chunk, &written, nullptr) || written == 0) return false;
            off += written;
        }
        return true;
    }

    HANDLE h_;
    win::UTF8Decoder decoder_;
    char buf_[4096];
};

bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

}  // namespace

void prepareStdio() {
    // Text mode would turn every "\n" into "\r\n"; agents get the bytes the
    // program writes, unchanged, through pipes and files.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    // A person at a console gets the characters instead. The buffers live
    // until the process ends, as std::cout and std::cerr do.
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (isConsole(out)) std::cout.rdbuf(new ConsoleBuffer(out));
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (isConsole(err)) std::cerr.rdbuf(new ConsoleBuffer(err));
}

std::vector<std::string> commandLineArgs(int, char**) {
    // The narrow argv is in the ANSI code page and loses every character
    // outside it; the wide command line has them all.
    std::vector<std::wstring> words = win::splitCommandLine(::GetCommandLineW());
    std::vector<std::string> args;
    for (size_t i = 1; i < words.size(); ++i) args.push_back(win::narrow(words[i]));
    return args;
}

void sleepSeconds(int seconds) { ::Sleep(static_cast<DWORD>(seconds) * 1000u); }

}  // namespace platform
