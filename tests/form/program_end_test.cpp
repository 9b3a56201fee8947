// The program's own end (EndProgram, as both windows' main() call it), run in a process of its
// own while the message file's calls wait as on a share that stopped answering: the process
// ends within its bound whatever waits, lets go of the post lock, and leaves the post in the
// file once or not at all; and a write that has begun, and answers, is let finish.
#include "program_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board_controller.h"
#include "child_process.h"
#include "file/message_file.h"
#include "file/write_under_way.h"
#include "lock_held_elsewhere.h"
#include "system_call_hooks.h"
#include "temp_dir.h"

#if !defined(_WIN32)
#include <sys/syscall.h>

#include "fuse_mount.h"
#endif

namespace varno::testing {
namespace {

using namespace std::chrono_literals;
using form::BoardController;

// The status the ended helper gives, so that a crash or a kill is not taken for the end.
constexpr int kEnded = 3;
// Far beyond the bound of the end and what a loaded machine adds to it, and far short of a
// stall that never ends.
constexpr int kPatienceSeconds = 60;
constexpr char kPost[] = "уходя";
// A late write from another machine, as long as the post's block and longer.
constexpr char kLate[] = "опоздало!";

// --- the helper process

// One file call held where a hook stops it, until the test lets it go (never, for a share
// that never answers).
struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool letGo = false;

    void Reach() {
        std::unique_lock lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(lock, [&] { return letGo; });
    }
    void AwaitReached() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return reached; });
    }
    void LetGo() {
        const std::lock_guard lock(mutex);
        letGo = true;
        changed.notify_all();
    }
};

Hold& TheHold() {
    static Hold hold;
    return hold;
}

// From here on the post's write waits in TheHold before it is made.
void HoldWrites() {
#if defined(_WIN32)
    Windows().WriteFile = [](HANDLE file, LPCVOID data, DWORD size, LPDWORD put,
                             LPOVERLAPPED overlapped) -> BOOL {
        TheHold().Reach();
        return ::WriteFile(file, data, size, put, overlapped);
    };
#else
    Posix().write = [](int fd, const void* data, size_t size) -> ssize_t {
        TheHold().Reach();
        return ::write(fd, data, size);
    };
#endif
}

// From here on every open of the file, a poll's or a look's, waits in TheHold.
void HoldOpens() {
#if defined(_WIN32)
    Windows().GetFileInformationByHandleEx = [](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind,
                                                LPVOID into, DWORD size) -> BOOL {
        TheHold().Reach();
        return ::GetFileInformationByHandleEx(file, kind, into, size);
    };
#else
    Posix().fstat = [](int fd, struct stat* info) {
        TheHold().Reach();
        return ::fstat(fd, info);
    };
#endif
}

// The write held lets go as the end begins, a little later yet, so that an end that did not
// wait for it would have come first; the end waits for it as long as the test does.
[[noreturn]] void EndLettingTheWriteFinish() {
    std::thread([] {
        std::this_thread::sleep_for(200ms);
        TheHold().LetGo();
    }).detach();
    form::EndProgram(kEnded, std::chrono::seconds(kPatienceSeconds));
}

// Writes `bytes` at `offset` with plain file calls, as a late write from another machine
// lands: at the end that machine asked for before the server went away.
void WriteAt(const std::string& file, std::uint64_t offset, const std::string& bytes) {
    std::fstream out(PathOf(file), std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Time that the helper moves itself, so that a put-back is due without waiting for it.
std::atomic<std::chrono::steady_clock::rep> helperTime{0};
std::chrono::steady_clock::time_point HelperNow() {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(helperTime));
}

// What the helper is in the middle of when its window closes.
int RunEndWhile(const std::string& folder, const std::string& what) {
    std::mutex mutex;
    std::condition_variable woken;
    bool wake = false;
    helperTime = std::chrono::duration_cast<std::chrono::steady_clock::duration>(1h).count();
    BoardController controller(
        folder,
        [&] {
            const std::lock_guard lock(mutex);
            wake = true;
            woken.notify_all();
        },
        HelperNow);
    if (controller.StartUp()) {
        return 90;
    }
    const auto outcome = [&] {
        std::unique_lock lock(mutex);
        woken.wait(lock, [&] { return wake; });
        wake = false;
        lock.unlock();
        controller.TakeResults(kPost);
    };
    if (what == "write that never answers" || what == "write that answers at the end") {
        HoldWrites();
        controller.Send(kPost);
        TheHold().AwaitReached();
        if (what == "write that never answers") {
            form::EndProgram(kEnded);
        }
        EndLettingTheWriteFinish();
    }
    if (what == "put-back that answers at the end") {
        controller.Send(kPost);
        outcome();
        WriteAt(MessagePath(folder), 3, MessageBlock(kLate));
        helperTime += std::chrono::duration_cast<std::chrono::steady_clock::duration>(3s).count();
        HoldWrites();
        controller.Tick();
        TheHold().AwaitReached();
        EndLettingTheWriteFinish();
    }
    if (what == "post begun after the end began") {
        // As when the end has found no write under way, and the worker goes on meanwhile.
        StopWrites(std::chrono::steady_clock::now());
        controller.Send(kPost);
        outcome();
        return controller.PostOut() ? 93 : kEnded;
    }
    if (what == "poll that never answers, a post behind it") {
        HoldOpens();
        controller.Tick();
        TheHold().AwaitReached();
        controller.Send(kPost);
        form::EndProgram(kEnded);
    }
    if (what == "look that never answers") {
        // The block goes in, but neither its sync nor a read tells so.
        FailSyncs();
        FailCutBacks();
        FailReadsAfter(0);
        controller.Send(kPost);
        outcome();
        if (!controller.PostOut()) {
            return 91;  // the outcome was not left unknown
        }
        HoldOpens();
        controller.Tick();
        TheHold().AwaitReached();
        form::EndProgram(kEnded);
    }
    return 92;
}

#if !defined(_WIN32)
// Where the helper on a stopped share and its test tell each other how far they are.
std::string& Signals() {
    static std::string folder;
    return folder;
}

bool Signalled(const char* name) {
    return std::filesystem::exists(Signals() + "/" + name);
}

void Signal(const char* name) {
    std::ofstream(Signals() + "/" + name).put('.');
}

// The same end on a real FUSE mount, whose server the test stops once the post holds the lock
// and before its write goes into the kernel: there the write waits, and only the end of the
// process can end it.
int RunEndOnStoppedShare(const std::string& folder, const std::string& signals) {
    Signals() = signals;
    BoardController controller(folder, [] {});
    if (controller.StartUp()) {
        return 90;
    }
    Posix().write = [](int fd, const void* data, size_t size) -> ssize_t {
        Signal("writing");
        while (!Signalled("stopped")) {
            std::this_thread::sleep_for(10ms);
        }
        return ::write(fd, data, size);
    };
    controller.Send(kPost);
    while (!Signalled("end")) {
        std::this_thread::sleep_for(10ms);
    }
    form::EndProgram(kEnded);
}
#endif

// --- the tests

class ProgramEndTest : public TempDirTest {};

// The lock is free once the process is gone: another copy could take it at once.
void ExpectLockFree(const std::string& file) {
    EXPECT_TRUE(LockHeldElsewhere(file).Held()) << "the post lock outlived the program";
}

TEST_F(ProgramEndTest, EndsWhateverWaitsAndLeavesThePostOnceOrNotAtAll) {
    const std::string posted = "x\r\n" + MessageBlock(kPost);
    const struct {
        const char* what;
        std::string after;
    } kCases[] = {
        // Cut after its bound: the hold never let a byte through.
        {"write that never answers", "x\r\n"},
        {"write that answers at the end", posted},
        // This copy's post, written over by a late write, appended again as the window closes.
        {"put-back that answers at the end", "x\r\n" + MessageBlock(kLate) + MessageBlock(kPost)},
        {"post begun after the end began", "x\r\n"},
        // Neither is waited for, and the post queued behind the poll is not made.
        {"poll that never answers, a post behind it", "x\r\n"},
        {"look that never answers", posted},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Write("x\r\n");
        ChildProcess helper(TestProgramPath(), {"--end-while", Dir(), c.what});
        ASSERT_TRUE(helper.Started());
        EXPECT_EQ(helper.WaitFor(kPatienceSeconds), kEnded) << "it did not end";
        ExpectLockFree(File());
        EXPECT_EQ(ReadFile(File()), c.after);
    }
}

#if !defined(_WIN32)
// Which system call each of the process's threads waits in, as the kernel says.
std::vector<long> CallsWaitedIn(long pid) {
    std::vector<long> calls;
    for (const auto& task : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(pid) + "/task", std::filesystem::directory_options::none)) {
        std::ifstream syscall(task.path() / "syscall");
        long number = -1;
        if (syscall >> number) {
            calls.push_back(number);
        }
    }
    return calls;
}

// The write waits in the kernel on a FUSE server that stopped answering, and the end still
// comes within its bound; the lock, which lives in this machine's kernel for such a mount, is
// free while the server is still stopped; and what reaches the file when it goes on is the
// post once or nothing.
TEST_F(ProgramEndTest, EndsWhileAWriteWaitsInTheKernelOnAStoppedShare) {
    if (!MountTools()) {
        GTEST_SKIP() << "needs root and bindfs to mount a FUSE file system";
    }
    const std::string backing = Dir() + "/backing";
    const std::string mounted = Dir() + "/share";
    const pid_t server = MountFuse(backing, mounted);
    if (server < 0) {
        GTEST_SKIP() << "FUSE cannot be mounted here";
    }
    WriteFile(backing + "/Message.txt", "x\r\n");
    // Opened before the stop: asking it about locks then needs nothing of the server.
    const int watching = open((mounted + "/Message.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(watching, 0);
    ChildProcess helper(TestProgramPath(), {"--end-on-stopped-share", mounted, Dir()});
    ASSERT_TRUE(helper.Started());
    const auto until = [](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        return done();
    };
    Signals() = Dir();
    ASSERT_TRUE(until([] { return Signalled("writing"); }));
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    Signal("stopped");
    EXPECT_TRUE(until([&] {
        const std::vector<long> calls = CallsWaitedIn(helper.Id());
        return std::find(calls.begin(), calls.end(), SYS_write) != calls.end();
    })) << "the write does not wait in the kernel";
    Signal("end");

    EXPECT_EQ(helper.WaitFor(kPatienceSeconds), kEnded) << "it did not end";
    struct flock region = LockRegion(F_WRLCK);
    ASSERT_EQ(fcntl(watching, F_GETLK, &region), 0);
    EXPECT_EQ(region.l_type, F_UNLCK)
        << "the post lock outlived the program, held by " << region.l_pid;
    close(watching);
    Unmount(mounted, server);
    const std::string after = ReadFile(backing + "/Message.txt");
    EXPECT_TRUE(after == "x\r\n" || after == "x\r\n" + MessageBlock(kPost)) << after;
}
#endif

}  // namespace
}  // namespace varno::testing

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "--end-while") {
        return varno::testing::RunEndWhile(arguments[1], arguments[2]);
    }
#if !defined(_WIN32)
    if (arguments.size() == 3 && arguments[0] == "--end-on-stopped-share") {
        return varno::testing::RunEndOnStoppedShare(arguments[1], arguments[2]);
    }
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
