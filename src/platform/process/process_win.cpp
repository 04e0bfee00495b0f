#include <windows.h>

#include <algorithm>
#include <limits>
#include <cwchar>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/process/process.h"
#include "platform/process/search_path_win.h"
#include "platform/unique_name_win.h"
#include "platform/utf16_win.h"
#include "util/deadline.h"
#include "util/ascii.h"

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
        bool ok = velmo::ascii::isLetterOrDigit(c) || (c != 0 && ::wcschr(L"-_./@:\\", c) != nullptr);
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
// holding any of them could run something else, so it is refused, and so is
// a batch file whose own path holds a %. The interpreter starts with delayed
// expansion off (/v:off, whatever the registry's "DelayedExpansion" says),
// so ! in the line stays a letter; an argument still may not hold one, as a
// script that turns the expansion on for itself would expand it in %1 or %*.
// The interpreter always comes from the system folder: a bare cmd.exe would
// be looked for beside this program and in the current folder first.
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
    if (batch && exe.find(L'%') != std::wstring::npos) {
        return velmo::Error("exec: \"" + program + "\": batch file path not safe for the interpreter: " + narrow(exe));
    }
    std::wstring line = quoteArg(exe, true);
    for (const auto& a : args) {
        std::wstring w = widen(a);
        if (batch && w.find_first_of(L"\"%!\r\n") != std::wstring::npos) {
            return velmo::Error("exec: \"" + program + "\": argument not safe for a batch file: " + a);
        }
        line += L' ';
        line += quoteArg(w, batch && !plainForBatch(w));
    }
    if (batch) return Launch{cmd, quoteArg(cmd, false) + L" /d /v:off /s /c \"" + line + L"\""};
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

// The name of an environment entry: up to the first "=" after its first
// character (the system's own per-drive entries, such as "=C:", start with one).
std::wstring_view entryName(std::wstring_view entry) {
    size_t eq = entry.find(L'=', 1);
    return entry.substr(0, eq == std::wstring_view::npos ? entry.size() : eq);
}

bool sameName(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// This process's environment with each of settings in place of a variable
// of its name, as the block CreateProcessW takes: "NAME=value" strings, each
// ended by a zero, and one more zero at the end, sorted by name without
// regard to case ("Changing Environment Variables").
std::wstring environmentBlock(const std::vector<std::string>& settings) {
    std::vector<std::wstring> entries;
    for (const auto& s : settings) entries.push_back(widen(s));
    if (wchar_t* current = ::GetEnvironmentStringsW()) {
        for (const wchar_t* e = current; *e != L'\0'; e += std::wcslen(e) + 1) {
            std::wstring_view name = entryName(e);
            bool replaced = std::any_of(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(settings.size()),
                                        [&](const std::wstring& s) { return sameName(entryName(s), name); });
            if (!replaced) entries.emplace_back(e);
        }
        ::FreeEnvironmentStringsW(current);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        std::wstring_view x = entryName(a), y = entryName(b);
        return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()),
                                      TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const auto& e : entries) {
        block += e;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

velmo::Result<void> startProcess(const std::string& program, const std::vector<std::string>& args, HANDLE in,
                                 HANDLE out, HANDLE err, DWORD flags, const std::string& workingDir, Child& child,
                                 const std::vector<std::string>& settings = {}) {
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
    std::wstring folder = workingDir.empty() ? std::wstring() : widen(workingDir);
    // Without settings of its own the child inherits this environment,
    // NoDefaultCurrentDirectoryInExePath included; the block is built after
    // that variable is set, so it holds it too.
    std::wstring env = settings.empty() ? std::wstring() : environmentBlock(settings);
    BOOL ok = ::CreateProcessW(launch->application.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, flags | CREATE_UNICODE_ENVIRONMENT,
                               env.empty() ? nullptr : env.data(), folder.empty() ? nullptr : folder.c_str(),
                               &si.StartupInfo, &pi);
    DWORD e = ::GetLastError();
    if (haveList) ::DeleteProcThreadAttributeList(attrs);
    if (!ok) return velmo::Error("fork/exec " + narrow(*exe) + ": " + win::errorText(e));
    child.process.reset(pi.hProcess);
    child.thread.reset(pi.hThread);
    return velmo::ok();
}

velmo::Result<void> makePipe(Handle& readEnd, Handle& writeEnd) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!::CreatePipe(&r, &w, &sa, 0)) return velmo::Error("pipe: " + win::errorText(::GetLastError()));
    // Only the child's end is inherited.
    ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
    readEnd.reset(r);
    writeEnd.reset(w);
    return velmo::ok();
}

velmo::Result<void> openNul(Handle& h, DWORD access) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE v = ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    if (v == INVALID_HANDLE_VALUE) return velmo::Error("open NUL: " + win::errorText(::GetLastError()));
    h.reset(v);
    return velmo::ok();
}

// A pipe whose read end, this process's, reads overlapped, so that a read
// can wait with a time limit and be cancelled. Pipes from CreatePipe cannot
// ("Anonymous pipe operations": asynchronous reads are not supported on
// them), so it is a named pipe with one instance under a name no other run
// picks. Its default access list gives full control to SYSTEM, the
// administrators and its creator, and other users only read access ("Named
// Pipe Security and Access Rights"), so no one else can write into it; the
// write end, opened at once, takes the one instance. The child's end stays
// synchronous, as programs expect of their output.
velmo::Result<void> makeOverlappedPipe(Handle& readEnd, Handle& writeEnd) {
    std::wstring name = L"\\\\.\\pipe\\velmo-cli-" + win::widen(win::uniqueSuffix());
    HANDLE r = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                  PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                  65536, 0, nullptr);
    if (r == INVALID_HANDLE_VALUE) return velmo::Error("pipe: " + win::errorText(::GetLastError()));
    readEnd.reset(r);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE w = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (w == INVALID_HANDLE_VALUE) return velmo::Error("pipe: " + win::errorText(::GetLastError()));
    writeEnd.reset(w);
    return velmo::ok();
}

// One overlapped read and the memory it fills. The system may write into it
// until the read completes, so it lives on the heap, where it can outlive
// the call should a cancelled read not complete in time.
struct PendingRead {
    OVERLAPPED ov{};
    char buf[4096];
    PendingRead() { ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    PendingRead(const PendingRead&) = delete;
    PendingRead& operator=(const PendingRead&) = delete;
    ~PendingRead() {
        if (ov.hEvent != nullptr) ::CloseHandle(ov.hEvent);
    }
};

int exitCodeOf(HANDLE process) {
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
}

// One pipe of the program's output, read without blocking. Both pipes are
// read together: a program that fills one while this process waits on the
// other would otherwise never finish.
struct PipeReader {
    PipeReader(HANDLE p, std::size_t l) : pipe(p), limit(l) {}
    HANDLE pipe;
    std::size_t limit;
    std::unique_ptr<PendingRead> io = std::make_unique<PendingRead>();
    std::string data;
    bool overflowed = false;  // more than limit bytes came; the rest was drained
    bool pending = false;
    bool ended = false;
    // Past the limit the pipe is still emptied, so the program is not
    // left blocked on a full pipe, but nothing more is kept.
    void take(DWORD n) {
        std::size_t keep = std::min<std::size_t>(n, limit - data.size());
        data.append(io->buf, keep);
        if (keep < n) overflowed = true;
    }
    // Takes what the finished read brought; a failed one is the end of
    // the output, the pipe broken by its last writer.
    void complete() {
        pending = false;
        DWORD n = 0;
        if (::GetOverlappedResult(pipe, &io->ov, &n, FALSE)) {
            take(n);
        } else {
            ended = true;
        }
    }
};

// "CancelIoEx function": the OVERLAPPED and the buffer must not be freed or
// reused until the cancelled read has completed, which its event tells. A
// pipe read is cancelled at once; should it not complete within the wait,
// its memory is left to it rather than freed under it.
void stopReading(std::vector<PipeReader>& readers) {
    for (auto& r : readers) {
        if (!r.pending) continue;
        ::CancelIoEx(r.pipe, &r.io->ov);
        if (::WaitForSingleObject(r.io->ov.hEvent, 5000) != WAIT_OBJECT_0) (void)r.io.release();
    }
}

// Reads every pipe until each has ended, the output complete when every
// process that shares it has closed it; false when the deadline came
// first. A process outside the job (when putting the child in it failed)
// may hold the pipes for ever: each wait ends with the deadline all the
// same.
bool readUntilEnd(std::vector<PipeReader>& readers, const velmo::Deadline& deadline) {
    for (;;) {
        // A writer that never pauses completes every read at once, so the
        // limit is checked before each one as well as in each wait.
        if (deadline.passed()) return false;
        std::vector<HANDLE> events;
        std::vector<PipeReader*> waiting;
        bool readAtOnce = false;
        for (auto& r : readers) {
            if (r.ended) continue;
            if (!r.pending) {
                if (::ReadFile(r.pipe, r.io->buf, sizeof r.io->buf, nullptr, &r.io->ov)) {
                    r.complete();
                    readAtOnce = true;
                    continue;
                }
                // The end of the output is the pipe broken by its last writer.
                if (::GetLastError() != ERROR_IO_PENDING) {
                    r.ended = true;
                    continue;
                }
                r.pending = true;
            }
            events.push_back(r.io->ov.hEvent);
            waiting.push_back(&r);
        }
        bool allEnded = true;
        for (auto& r : readers) allEnded = allEnded && r.ended;
        if (allEnded) return true;
        // A read that completed at once may have more behind it: read on
        // before waiting, so that neither pipe fills up while the other is
        // waited on.
        if (readAtOnce || events.empty()) continue;
        DWORD got = ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                                             static_cast<DWORD>(deadline.leftMs()));
        if (got >= WAIT_OBJECT_0 + events.size()) return false;
        waiting[got - WAIT_OBJECT_0]->complete();
    }
}

// A job that ends every process in it when its last handle closes, or
// nullptr where the system refuses one. Everything the program starts
// stays in the job, so that the time limit ends the whole tree and not only
// the first process.
HANDLE killOnCloseJob() {
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return job;
}

}  // namespace

velmo::Result<ProcessOutput> runCapturingStdout(const std::string& program, const std::vector<std::string>& args,
                                                int timeoutSeconds, std::size_t maxOutputBytes,
                                                std::size_t keptErrorBytes, const std::string& workingDir,
                                                const std::vector<std::string>& settings) {
    // Set-up: nothing to read, the output's pipe, and standard error's pipe
    // or nothing.
    Handle in, errNul, readEnd, writeEnd, errRead, errWrite;
    VELMO_TRY(openNul(in, GENERIC_READ));
    if (keptErrorBytes == 0) {
        VELMO_TRY(openNul(errNul, GENERIC_WRITE));
    } else {
        VELMO_TRY(makeOverlappedPipe(errRead, errWrite));
    }
    VELMO_TRY(makeOverlappedPipe(readEnd, writeEnd));

    // Start, suspended until it is in the job.
    Handle job(killOnCloseJob());
    HANDLE errTarget = keptErrorBytes == 0 ? errNul.get() : errWrite.get();
    Child child;
    VELMO_TRY(startProcess(program, args, in.get(), writeEnd.get(), errTarget, CREATE_SUSPENDED, workingDir, child,
                           settings));
    bool inJob = job.get() != nullptr && ::AssignProcessToJobObject(job.get(), child.process.get());
    ::ResumeThread(child.thread.get());
    writeEnd.reset();
    errWrite.reset();

    const velmo::Deadline deadline(timeoutSeconds);
    auto kill = [&] {
        if (inJob) ::TerminateJobObject(job.get(), 1);
        ::TerminateProcess(child.process.get(), 1);
        return velmo::Error(program + ": killed after " + std::to_string(timeoutSeconds) + " seconds");
    };

    // Read the output, then wait for the program's end, both within the
    // time limit.
    std::vector<PipeReader> readers;
    readers.emplace_back(readEnd.get(), maxOutputBytes);
    if (keptErrorBytes > 0) readers.emplace_back(errRead.get(), keptErrorBytes);
    for (auto& r : readers) {
        if (r.io->ov.hEvent == nullptr) {
            (void)kill();
            return velmo::Error("event: " + win::errorText(::GetLastError()));
        }
    }
    if (!readUntilEnd(readers, deadline)) {
        auto err = kill();
        stopReading(readers);
        return err;
    }
    if (::WaitForSingleObject(child.process.get(), static_cast<DWORD>(deadline.leftMs())) != WAIT_OBJECT_0) {
        return kill();
    }
    if (readers[0].overflowed) {
        return velmo::Error(program + ": output longer than " + std::to_string(maxOutputBytes) + " bytes");
    }
    ProcessOutput result{exitCodeOf(child.process.get()), std::move(readers[0].data)};
    if (readers.size() > 1) result.errorOutput = std::move(readers[1].data);
    return result;
}

velmo::Result<ProcessOutput> runCapturingAll(const std::string& program, const std::vector<std::string>& args,
                                             std::string* partialOutput, std::size_t maxKeptBytes,
                                             const std::string& workingDir) {
    if (partialOutput != nullptr) partialOutput->clear();
    Handle in, readEnd, writeEnd;
    VELMO_TRY(openNul(in, GENERIC_READ));
    VELMO_TRY(makePipe(readEnd, writeEnd));
    Child child;
    VELMO_TRY(startProcess(program, args, in.get(), writeEnd.get(), writeEnd.get(), 0, workingDir, child));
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
