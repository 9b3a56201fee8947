// The two ways of starting a process: posix_spawn, and CreateProcessW with a quoted line.
#include "child_process.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>

#include "system/utf16_windows.h"
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

// Starts a child process, keeps its handle or id as the one sign that it is still to be waited
// for, and gives that up in Wait. The destructor and WaitFor both end in Wait, so a started child
// is waited for once, by whichever object holds it last. A failed start leaves the empty value,
// for which Wait gives -1.
extern char** environ;
#endif

namespace varno::testing {

#if defined(_WIN32)

namespace {

// One argument as the C runtime of the child splits its command line back apart.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote: there each is doubled and one more
        // escapes the quote, so one backslash and a quote become three backslashes and a quote.
        // Before any other character they go out as they came.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // The closing quote follows these, so they are doubled lest the last one escape it.
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

}  // namespace

std::string TestProgramPath() {
    std::wstring path(32768, L'\0');
    // The call returns the length without the NUL, which trims the buffer to the path; a failure
    // returns 0 and leaves it empty.
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return NarrowToUtf8(path);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    const std::wstring wideProgram = WidenUtf8(program);
    // The child takes the first item of its line as argv[0], so the program comes before the
    // arguments.
    std::wstring line = Quoted(wideProgram);
    for (const std::string& argument : arguments) {
        line += L" " + Quoted(WidenUtf8(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, hence the mutable buffer.
    if (CreateProcessW(wideProgram.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        process_ = info.hProcess;
    }
}

// Emptying the source keeps its destructor from waiting on, and closing, a handle that has moved
// on.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)) {}

ChildProcess::~ChildProcess() {
    if (process_ != nullptr) {
        Wait();
    }
}

bool ChildProcess::Started() const {
    return process_ != nullptr;
}

int ChildProcess::Wait() {
    if (process_ == nullptr) {
        return -1;
    }
    DWORD status = 0;
    const bool ended = WaitForSingleObject(process_, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(process_, &status);
    CloseHandle(process_);
    process_ = nullptr;
    return ended ? static_cast<int>(status) : -1;
}

std::optional<int> ChildProcess::WaitFor(int seconds) {
    if (process_ != nullptr &&
        WaitForSingleObject(process_, static_cast<DWORD>(seconds) * 1000) == WAIT_TIMEOUT) {
        // Termination is only requested here; Wait then sees it through and closes the handle.
        TerminateProcess(process_, 1);
        Wait();
        return std::nullopt;
    }
    return Wait();
}

long ChildProcess::Id() const {
    return process_ != nullptr ? static_cast<long>(GetProcessId(process_)) : -1;
}

#else

std::string TestProgramPath() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    // argv needs mutable strings, and the copies are complete before any pointer into them is
    // taken, so none moves.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
        pid_ = pid;
    }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess::~ChildProcess() {
    if (pid_ >= 0) {
        Wait();
    }
}

bool ChildProcess::Started() const {
    return pid_ >= 0;
}

int ChildProcess::Wait() {
    if (pid_ < 0) {
        return -1;
    }
    int status = 0;
    const pid_t waited = waitpid(pid_, &status, 0);
    // Once reaped, the id may be given to another process, so it must not be waited for or killed
    // again.
    pid_ = -1;
    return waited >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<int> ChildProcess::WaitFor(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Looked at without reaping it, so that Wait gives its status.
    const auto running = [this] {
        siginfo_t info{};
        // With WNOHANG, a child still running gives success and leaves si_pid at 0.
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    };
    while (pid_ >= 0 && running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // The killed child is still reaped by Wait, so it leaves no zombie.
            kill(pid_, SIGKILL);
            Wait();
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Wait();
}

long ChildProcess::Id() const {
    return pid_;
}

#endif

}  // namespace varno::testing
