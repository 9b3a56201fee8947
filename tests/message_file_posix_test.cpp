// The message file through the POSIX calls: retried and failed system calls, process limits
// and the lock that other copies hold.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "line_list_fixture.h"
#include "lock_region.h"
#include "message_file.h"
#include "posix_calls.h"
#include "temp_dir.h"

namespace varno {
namespace {

using testing::AllLines;
using testing::Lines;
using testing::TempDirTest;

class MessageFilePosixTest : public TempDirTest {};

// A read that fails half-way keeps the lines read so far; the caller decides what it means.
TEST_F(MessageFilePosixTest, ReadFailureKeepsWhatWasReadBefore) {
    Write("one\r\ntwo\r\nthree\r\n");
    static int calls;
    calls = 0;
    const auto original = Posix().read;
    Posix().read = [](int fd, void* buffer, size_t) -> ssize_t {
        if (++calls == 1) {
            return ::read(fd, buffer, 10);  // "one\r\ntwo\r\n"
        }
        errno = EIO;
        return -1;
    };
    LineList list;
    const auto failure = ReadLines(File(), list);
    Posix().read = original;
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error.step, IoStep::Read);
    EXPECT_EQ(AllLines(list), (Lines{"one", "two"}));
    EXPECT_EQ(Report(*failure),
              "Не удалось прочитать файл сообщений «" + File() + "»: ошибка ввода-вывода.");
}

// Interrupted calls and short writes are retried until the whole block is in the file.
TEST_F(MessageFilePosixTest, InterruptedAndShortWritesStillWriteTheWholeBlock) {
    Write("x\r\n");
    static int calls;
    calls = 0;
    const auto original = Posix();
    Posix().write = [](int fd, const void* buffer, size_t count) -> ssize_t {
        if (++calls % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, buffer, count < 3 ? count : 3);
    };
    Posix().read = [](int fd, void* buffer, size_t count) -> ssize_t {
        if (++calls % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        return ::read(fd, buffer, count < 2 ? count : 2);
    };
    const auto appended = AppendMessage(File(), "Привет, мир");
    LineList list;
    const auto read = ReadLines(File(), list);
    Posix() = original;
    EXPECT_FALSE(appended);
    EXPECT_FALSE(read);
    EXPECT_EQ(Read(), "x\r\n" + MessageBlock("Привет, мир"));
    EXPECT_EQ(list.Line(6), "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0");
}

TEST_F(MessageFilePosixTest, FailedSyncAndCloseAreReported) {
    Write("x\r\n");
    const auto original = Posix();
    for (const bool failSync : {true, false}) {
        Posix() = original;
        if (failSync) {
            Posix().fsync = [](int) {
                errno = EIO;
                return -1;
            };
        } else {
            Posix().close = [](int fd) {
                ::close(fd);
                errno = EIO;
                return -1;
            };
        }
        const auto failure = AppendMessage(File(), "hi");
        Posix() = original;
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->error.step, failSync ? IoStep::Sync : IoStep::Close);
        EXPECT_EQ(Report(*failure),
                  "Не удалось сохранить сообщение в файле «" + File() + "»: ошибка ввода-вывода.");
        if (failSync) {
            EXPECT_EQ(Read(), "x\r\n") << "a block reported as not saved must not stay";
        }
    }
}

// Runs `body` in a child process, so that process-wide limits do not reach other tests.
int InChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(MessageFilePosixTest, FileSizeLimitIsReportedNotFatal) {
    Write("x\r\n");
    const std::string path = File();
    const int result = InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        const auto failure = AppendMessage(path, "a message longer than the limit");
        if (!failure) {
            return 1;
        }
        return Report(*failure) == "Не удалось записать сообщение в файл «" + path +
                                       "»: файл превысил допустимый размер."
                   ? 0
                   : 2;
    });
    EXPECT_EQ(result, 0);
    // The part of the block that fitted under the limit is taken back: a block is in the
    // file whole or not at all.
    EXPECT_EQ(Read(), "x\r\n");
}

#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's allocator does not live within a limit
// A file of nothing but line ends needs far more memory for its lines than for its bytes:
// running out is a reported failure, not an exception that would end the program.
TEST_F(MessageFilePosixTest, LinesBeyondMemoryAreReportedNotFatal) {
    Write(std::string(std::size_t{16} << 20, '\n'));
    const std::string path = File();
    const int result = InChild([&] {
        // Room for the file's bytes, not for its sixteen million line offsets.
        std::size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const auto room = static_cast<rlim_t>(pages * static_cast<std::size_t>(getpagesize()) +
                                              (std::size_t{64} << 20));
        const rlimit limit{room, RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        LineList list;
        const auto failure = ReadLines(path, list);
        if (!failure || list.Count() != 0) {
            return 1;
        }
        return Report(*failure) ==
                       "Не удалось прочитать файл сообщений «" + path + "»: не хватает памяти."
                   ? 0
                   : 2;
    });
    EXPECT_EQ(result, 0);
}
#endif

TEST_F(MessageFilePosixTest, LockHeldByAnotherCopyMakesThePostReportBusy) {
    Write("x\r\n");
    // Another open of the file holding the lock, as another copy would.
    const int other = open(File().c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(other, 0);
    struct flock region = LockRegion();
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &region), 0);

    const auto failure = AppendMessage(File(), "hi");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error.step, IoStep::Busy);
    EXPECT_EQ(Read(), "x\r\n");

    close(other);
    EXPECT_FALSE(AppendMessage(File(), "hi"));
}

// The file is put in an archive while a post waits for the lock, and a new one is made, or
// not yet: the post goes to the file that has the name when it gets the lock, never into
// the archive, where nobody would read it.
TEST_F(MessageFilePosixTest, PostDuringARotationLandsInTheFileThatNowHasTheName) {
    const std::string archive = Dir() + "/Message.2024.txt";
    for (const bool newFileMade : {true, false}) {
        Write("old\r\n");
        const int holder = open(File().c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(holder, 0);
        struct flock region = LockRegion();
        ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &region), 0);
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(inotify_add_watch(watch, File().c_str(), IN_OPEN), 0);

        std::optional<FileFailure> failure;
        std::thread poster([&] { failure = AppendMessage(File(), "hi"); });
        pollfd opened{watch, POLLIN, 0};
        EXPECT_EQ(poll(&opened, 1, 30'000), 1) << "the post never opened the file";
        ASSERT_EQ(std::rename(File().c_str(), archive.c_str()), 0);
        if (newFileMade) {
            Write("new\r\n");
        }
        close(holder);
        poster.join();
        close(watch);

        EXPECT_FALSE(failure) << (failure ? Report(*failure) : "");
        EXPECT_EQ(ReadFile(archive), "old\r\n") << newFileMade;
        EXPECT_EQ(Read(), (newFileMade ? "new\r\n" : "") + MessageBlock("hi")) << newFileMade;
        std::remove(archive.c_str());
    }
}

}  // namespace
}  // namespace varno
