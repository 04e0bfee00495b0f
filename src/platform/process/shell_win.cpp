#include "platform/process/shell.h"

#include "platform/process/search_path_win.h"
#include "platform/utf16_win.h"

namespace platform {

// The interpreter comes from the system folder, and the command's first
// word, the program, is looked up here on PATH's absolute folders and put in
// the text as a quoted absolute path: the interpreter's own lookup would try
// the current folder first, where an untrusted checkout may hold an npm.bat.
// A program that is not on PATH keeps its bare name; the run sets
// NoDefaultCurrentDirectoryInExePath, so the interpreter still skips the
// current folder and reports it missing.
//
// /v:off: where the registry turns on delayed expansion (the
// "DelayedExpansion" value cmd reads at start), the interpreter would expand
// !name! in the text, and the text holds paths from the user's profile,
// where ! is a letter like any other. /d keeps the AutoRun commands out.
std::string shellQuote(const std::string& word) { return "\"" + word + "\""; }

ShellCommand shellCommand(const std::string& commandLine) {
    std::string text = commandLine;
    size_t start = text.find_first_not_of(' ');
    if (start != std::string::npos && text[start] != '"') {
        size_t end = text.find(' ', start);
        std::string program = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (auto found = win::lookPath(program); found.ok()) {
            text = text.substr(0, start) + "\"" + win::narrow(*found) + "\"" +
                   (end == std::string::npos ? std::string() : text.substr(end));
        }
    }
    return {win::narrow(win::systemCmd()), {"/d", "/v:off", "/s", "/c", text}};
}

}  // namespace platform
