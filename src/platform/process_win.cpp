#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <limits>
#include <vector>

#include "platform/process.h"
#include "platform/search_path_win.h"
#include "platform/utf16_win.h"

namespace platform {
namespace {

using win::narrow;
using win::widen;

// One argument quoted so that CommandLineToArgvW and the C runtime give it
// back unchanged.
std::wstring quoteArg(const std::wstring& arg, bool always) {
    if (!always && !arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

bool isBatch(const std::wstring& path) {
    std::wstring l = win::lowerCase(path);
    auto endsWith = [&](const wchar_t* ext) {
        size_t n = ::wcslen(ext);
        return l.size() >= n && l.compare(l.size() - n, n, ext) == 0;
    };
    return endsWith(L".bat") || endsWith(L".cmd");
}

// Words the command interpreter passes to a batch file unchanged and as one
// argument without quotes, so that the script's %1 is the word itself.
bool plainForBatch(const std::wstring& w) {
    if (w.empty()) return false;
    for (wchar_t c : w) {
        bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                  (c != 0 && ::wcschr(L"-_./@:\\", c) != nullptr);
        if (!ok) return false;
    }
    return true;
}

struct Launch {
    std::wstring application;  // the file that runs, always an absolute path
    std::wstring line;         // its command line
};

// The command line for the program. A batch file runs inside the command
// interpreter, which reads quotes, % and line breaks its own way; an argument
// holding any of them could run something else, so it is refused. The
// interpreter always comes from the system folder: a bare cmd.exe would be
// looked for beside this program and in the current folder first.
//
// The interpreter itself, asked to run one text after /c, gets that text
// verbatim inside one pair of quotes, which /s takes off again; the C
// runtime's quoting rules mean nothing to it.
velmo::Result<Launch> commandLine(const std::wstring& exe, const std::string& program,
                                  const std::vector<std::string>& args) {
    const std::wstring cmd = win::systemCmd();
    if (win::lowerCase(exe) == win::lowerCase(cmd) && !args.empty() && args.size() >= 2 &&
        args[args.size() - 2] == "/c") {
        std::wstring line = quoteArg(cmd, false);
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            std::wstring w = widen(args[i]);
            if (w.empty() || w.find_first_of(L" \t\"") != std::wstring::npos) {
                return velmo::Error("exec: \"" + program + "\": interpreter switch not plain: " + args[i]);
            }
            line += L' ' + w;
        }
        std::wstring text = widen(args.back());
        if (text.find_first_of(L"%\r\n") != std::wstring::npos) {
            return velmo::Error("exec: \"" + program + "\": command not safe for the interpreter: " + args.back());
        }
        return Launch{cmd, line + L" \"" + text + L"\""};
    }
    bool batch = isBatch(exe);
    std::wstring line = quoteArg(exe, true);
    for (const auto& a : args) {
        std::wstring w = widen(a);
        if (batch && w.find_first_of(L"\"%\r\n") != std::wstring::npos) {
            return velmo::Error("exec: \"" + program + "\": argument not safe for a batch file: " + a);
        }
        line += L' ';
        line += quoteArg(w, batch && !plainForBatch(w));
    }
    if (batch) return Launch{cmd, quoteArg(cmd, false) + L" /d /s /c \"" + line + L"\""};
    return Launch{exe, line};
}

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE v) : h(v) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset(HANDLE v = nullptr) {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
        h = v;
    }
    HANDLE get() const { return h; }
};

// The child's standard streams. Only these handles are inherited, so no
// other handle of this process (a pipe of another run, a file) leaks into
// the child and keeps it alive.
struct Child {
    Handle process;
    Handle thread;
};

velmo::Status startProcess(const std::string& program, const std::vector<std::string>& args, HANDLE in, HANDLE out,
                           HANDLE err, DWORD flags, Child& child) {
    auto exe = win::lookPath(program);
    if (!exe.ok()) return exe.error();
    auto launch = commandLine(*exe, program, args);
    if (!launch.ok()) return launch.error();
    // The command interpreter looks for a bare program name in the current
    // folder before PATH unless this variable exists; whatever the child
    // runs in turn (npm's own scripts) is then found on PATH alone.
    ::SetEnvironmentVariableW(L"NoDefaultCurrentDirectoryInExePath", L"1");
    // Without a console of our own, a console child would open a window of
    // its own; its standard streams are ours to give, so it needs none.
    if (::GetConsoleWindow() == nullptr) flags |= CREATE_NO_WINDOW;

    HANDLE inherit[3];
    DWORD count = 0;
    for (HANDLE h : {in, out, err}) {
        bool seen = false;
        for (DWORD i = 0; i < count; ++i) seen = seen || inherit[i] == h;
        if (!seen) inherit[count++] = h;
    }
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attrBuf(size);
    auto attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
    bool haveList = ::InitializeProcThreadAttributeList(attrs, 1, 0, &size) &&
                    ::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                                count * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    if (haveList) {
        si.lpAttributeList = attrs;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    std::wstring mutableLine = launch->line;
    PROCESS_INFORMATION pi{};
    BOOL ok = ::CreateProcessW(launch->application.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, flags | CREATE_UNICODE_ENVIRONMENT,
                               nullptr, nullptr, &si.StartupInfo, &pi);
    DWORD e = ::GetLastError();
    if (haveList) ::DeleteProcThreadAttributeList(attrs);
    if (!ok) return velmo::Error("fork/exec " + narrow(*exe) + ": " + win::errorText(e));
    child.process.reset(pi.hProcess);
    child.thread.reset(pi.hThread);
    return std::nullopt;
}

velmo::Status makePipe(Handle& readEnd, Handle& writeEnd) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!::CreatePipe(&r, &w, &sa, 0)) return velmo::Error("pipe: " + win::errorText(::GetLastError()));
    // Only the child's end is inherited.
    ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
    readEnd.reset(r);
    writeEnd.reset(w);
    return std::nullopt;
}

velmo::Status openNul(Handle& h, DWORD access) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE v = ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    if (v == INVALID_HANDLE_VALUE) return velmo::Error("open NUL: " + win::errorText(::GetLastError()));
    h.reset(v);
    return std::nullopt;
}

struct Reader {
    HANDLE pipe;
    std::string data;
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    bool overflowed = false;  // more than limit bytes came; the rest was drained
};

DWORD WINAPI readAll(LPVOID param) {
    auto* r = static_cast<Reader*>(param);
    char buf[4096];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(r->pipe, buf, sizeof buf, &n, nullptr) || n == 0) return 0;
        // Past the limit the pipe is still emptied, so the program is not
        // left blocked on a full pipe, but nothing more is kept.
        std::size_t keep = std::min<std::size_t>(n, r->limit - r->data.size());
        r->data.append(buf, keep);
        if (keep < n) r->overflowed = true;
    }
}

int exitCodeOf(HANDLE process) {
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
}

}  // namespace

velmo::Result<ProcessOutput> runCapturingStdout(const std::string& program, const std::vector<std::string>& args,
                                                int timeoutSeconds, std::size_t maxOutputBytes,
                                                std::size_t keptErrorBytes) {
    Handle in, errNul, readEnd, writeEnd, errRead, errWrite;
    if (auto e = openNul(in, GENERIC_READ)) return *e;
    if (keptErrorBytes == 0) {
        if (auto e = openNul(errNul, GENERIC_WRITE)) return *e;
    } else if (auto e = makePipe(errRead, errWrite)) {
        return *e;
    }
    if (auto e = makePipe(readEnd, writeEnd)) return *e;

    // Everything the program starts stays in the job, so that the time
    // limit ends the whole tree and not only the first process.
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    if (job.get() != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }

    Child child;
    HANDLE err = keptErrorBytes == 0 ? errNul.get() : errWrite.get();
    if (auto e = startProcess(program, args, in.get(), writeEnd.get(), err, CREATE_SUSPENDED, child)) return *e;
    bool inJob = job.get() != nullptr && ::AssignProcessToJobObject(job.get(), child.process.get());
    ::ResumeThread(child.thread.get());
    writeEnd.reset();
    errWrite.reset();

    // One reader thread per pipe: a program that fills one pipe while this
    // process waits on the other would otherwise never finish.
    Reader reader{readEnd.get(), {}, maxOutputBytes};
    Reader errReader{errRead.get(), {}, keptErrorBytes};
    Handle thread(::CreateThread(nullptr, 0, readAll, &reader, 0, nullptr));
    Handle errThread;
    if (thread.get() != nullptr && keptErrorBytes > 0) {
        errThread.reset(::CreateThread(nullptr, 0, readAll, &errReader, 0, nullptr));
    }
    // Ends the program's tree and waits for the readers. With every writer
    // gone a reader sees the end of its pipe; a writer outside the job
    // cannot hold this run forever.
    auto stop = [&] {
        if (inJob) ::TerminateJobObject(job.get(), 1);
        ::TerminateProcess(child.process.get(), 1);
        for (const Handle* h : {&thread, &errThread}) {
            if (h->get() == nullptr) continue;
            if (::WaitForSingleObject(h->get(), 5000) != WAIT_OBJECT_0) {
                ::CancelSynchronousIo(h->get());
                ::WaitForSingleObject(h->get(), INFINITE);
            }
        }
    };
    if (thread.get() == nullptr || (keptErrorBytes > 0 && errThread.get() == nullptr)) {
        DWORD e = ::GetLastError();
        stop();
        return velmo::Error("thread: " + win::errorText(e));
    }

    ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutSeconds) * 1000u;
    auto remaining = [&]() -> DWORD {
        ULONGLONG now = ::GetTickCount64();
        return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    };
    auto finished = [&](const Handle& h) {
        return h.get() == nullptr || ::WaitForSingleObject(h.get(), remaining()) == WAIT_OBJECT_0;
    };
    // The output is complete when the program has ended and every process
    // that shares its output has closed it.
    bool done = ::WaitForSingleObject(child.process.get(), remaining()) == WAIT_OBJECT_0 && finished(thread) &&
                finished(errThread);
    if (!done) {
        stop();
        return velmo::Error(program + ": killed after " + std::to_string(timeoutSeconds) + "s time limit");
    }
    if (reader.overflowed) {
        return velmo::Error(program + ": output longer than " + std::to_string(maxOutputBytes) + " bytes");
    }
    ProcessOutput result{exitCodeOf(child.process.get()), std::move(reader.data)};
    result.errorOutput = std::move(errReader.data);
    return result;
}

velmo::Result<ProcessOutput> runCapturingAll(const std::string& program, const std::vector<std::string>& args,
                                             std::string* partialOutput, std::size_t maxKeptBytes) {
    if (partialOutput != nullptr) partialOutput->clear();
    Handle in, readEnd, writeEnd;
    if (auto e = openNul(in, GENERIC_READ)) return *e;
    if (auto e = makePipe(readEnd, writeEnd)) return *e;
    Child child;
    if (auto e = startProcess(program, args, in.get(), writeEnd.get(), writeEnd.get(), 0, child)) return *e;
    writeEnd.reset();

    std::string output;
    bool truncated = false;
    char buf[4096];
    DWORD readErr = ERROR_SUCCESS;
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(readEnd.get(), buf, sizeof buf, &n, nullptr)) {
            readErr = ::GetLastError();
            break;
        }
        if (n == 0) break;
        std::size_t keep = std::min<std::size_t>(n, maxKeptBytes - output.size());
        output.append(buf, keep);
        if (keep < n) truncated = true;
    }
    ::WaitForSingleObject(child.process.get(), INFINITE);
    if (readErr != ERROR_SUCCESS && readErr != ERROR_BROKEN_PIPE) {
        if (partialOutput != nullptr) *partialOutput = output;
        return velmo::Error("read output of " + program + ": " + win::errorText(readErr));
    }
    return ProcessOutput{exitCodeOf(child.process.get()), std::move(output), truncated};
}

}  // namespace platform
