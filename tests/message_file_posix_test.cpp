// The message file through the POSIX calls: retried system calls, the memory limit, the lock
// on kernels and file systems that lack some of it, through a rotation, and on a FUSE share.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <thread>

#include "lock_held_elsewhere.h"
#include "lock_region.h"
#include "message_file.h"
#include "posix_calls.h"
#include "system_call_hooks.h"
#include "temp_dir.h"

namespace varno {
namespace {

using testing::TempDirTest;

class MessageFilePosixTest : public TempDirTest {};

// Interrupted calls and short writes are retried until the whole block is in the file.
TEST_F(MessageFilePosixTest, InterruptedAndShortWritesStillWriteTheWholeBlock) {
    Write("x\r\n");
    static int calls;
    calls = 0;
    const testing::SystemCallsGuard guard;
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
    guard.Restore();
    EXPECT_FALSE(appended);
    EXPECT_FALSE(read);
    EXPECT_EQ(Read(), "x\r\n" + MessageBlock("Привет, мир"));
    EXPECT_EQ(list.Line(6), "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0");
}

#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's allocator does not live within a limit
// Runs `body` in a child process, so that process-wide limits do not reach other tests.
int StatusInChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Whatever the file holds, its lines fit in about a quarter more than its bytes, and a file
// that has become small gives the rest back: a file of nothing but line ends once took eight
// bytes a line for its offsets, and kept them. Running out is a reported failure, never an
// exception that would end the program.
TEST_F(MessageFilePosixTest, HeldFileStaysWithinItsMemoryBoundAndGivesMemoryBack) {
    constexpr std::size_t kSize = std::size_t{16} << 20;
    const std::string path = File();
    for (const std::string end : {"\n", "\r", "\r\n"}) {
        std::string bytes;
        bytes.reserve(kSize);
        while (bytes.size() < kSize) {
            bytes += end;
        }
        Write(bytes);
        const std::size_t count = bytes.size() / end.size();
        const int result = StatusInChild([&] {
            std::size_t pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            const std::size_t used = pages * static_cast<std::size_t>(getpagesize());
            const auto limitTo = [&](std::size_t room) {
                const rlimit limit{static_cast<rlim_t>(used + room), RLIM_INFINITY};
                return setrlimit(RLIMIT_AS, &limit) == 0;
            };
            LineList list;
            IncrementalReader reader;
            if (!limitTo(kSize / 2)) {
                return 10;
            }
            const auto failure = ReadLines(path, list, reader);
            if (!failure || list.Count() != 0 ||
                Report(*failure, path) !=
                    "Не удалось прочитать файл сообщений «" + path + "»: не хватает памяти.") {
                return 1;
            }
            if (!limitTo(kSize + kSize / 4 + (std::size_t{2} << 20)) ||
                ReadLines(path, list, reader) || list.Count() != count ||
                !list.Line(count).empty()) {
                return 2;
            }
            // The large file replaced by a small one: room for another file of the large one's
            // size is there again only if the list gave its memory back.
            WriteFile(path, "small\r\n");
            if (ReadLines(path, list, reader) || list.Count() != 1) {
                return 3;
            }
            try {
                const auto room = std::make_unique_for_overwrite<char[]>(kSize);
                room[kSize - 1] = 0;
            } catch (const std::bad_alloc&) {
                return 4;
            }
            return 0;
        });
        EXPECT_EQ(result, 0) << ::testing::PrintToString(end);
    }
}
#endif

// Whether another process sees the lock on the file at `path` taken, as another copy would.
bool LockSeenFromAnotherProcess(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock region = LockRegion();
        _exit(fd >= 0 && ::fcntl(fd, F_GETLK, &region) == 0 && region.l_type == F_WRLCK ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A kernel without open-file-description locks still keeps posts apart, with process locks,
// and the lock is still held when the block is written (the rotation check's second open of the
// file once let go of it at its close); a file system without locks still takes posts; any
// other refusal is reported.
TEST_F(MessageFilePosixTest, LockFallbacksStillKeepPostsApartAndRefusalsAreReported) {
    static int refusal;
    static std::string path;
    static int writesUnlocked;
    path = File();
    writesUnlocked = 0;
    const testing::SystemCallsGuard calls;
    Posix().write = [](int fd, const void* buffer, size_t count) {
        writesUnlocked += refusal == EINVAL && !LockSeenFromAnotherProcess(path);
        return ::write(fd, buffer, count);
    };
    Posix().lock = [](int fd, int command, struct flock* region) {
        const bool description = command == F_OFD_SETLK || command == F_OFD_GETLK;
        if (refusal == EINVAL ? description : true) {
            errno = refusal;
            return -1;
        }
        return ::fcntl(fd, command, region);
    };

    // Without description locks, another copy's lock is still seen, and then the post waits.
    refusal = EINVAL;
    Write("x\r\n");
    std::optional<testing::LockHeldElsewhere> otherCopy(std::in_place, File());
    ASSERT_TRUE(otherCopy->Held());
    const auto busy = AppendMessage(File(), "hi");
    otherCopy.reset();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->kind, FailureKind::Busy);
    EXPECT_FALSE(AppendMessage(File(), "hi"));
    EXPECT_EQ(Read(), "x\r\n" + MessageBlock("hi"));
    EXPECT_EQ(writesUnlocked, 0) << "the process lock was let go before the write";

    refusal = ENOLCK;
    Write("x\r\n");
    EXPECT_FALSE(AppendMessage(File(), "hi"));
    EXPECT_EQ(Read(), "x\r\n" + MessageBlock("hi"));

    refusal = EBADF;
    Write("x\r\n");
    const auto refused = AppendMessage(File(), "hi");
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, (Failure{Operation::Lock, FailureKind::System, EBADF}));
    EXPECT_EQ(Read(), "x\r\n");
}

// The file is put in an archive while a post waits for the lock, and a new one is made, or
// not yet: the post goes to the file that has the name when it gets the lock, never into
// the archive, where nobody would read it.
TEST_F(MessageFilePosixTest, PostDuringARotationLandsInTheFileThatNowHasTheName) {
    const std::string archive = Dir() + "/Message.2024.txt";
    for (const bool newFileMade : {true, false}) {
        Write("old\r\n");
        std::optional<testing::LockHeldElsewhere> otherCopy(std::in_place, File());
        ASSERT_TRUE(otherCopy->Held());
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(inotify_add_watch(watch, File().c_str(), IN_OPEN), 0);

        std::optional<Failure> failure;
        std::thread poster([&] { failure = AppendMessage(File(), "hi"); });
        pollfd opened{watch, POLLIN, 0};
        EXPECT_EQ(poll(&opened, 1, 30'000), 1) << "the post never opened the file";
        ASSERT_EQ(std::rename(File().c_str(), archive.c_str()), 0);
        if (newFileMade) {
            Write("new\r\n");
        }
        otherCopy.reset();
        poster.join();
        close(watch);

        EXPECT_FALSE(failure) << (failure ? Report(*failure, File()) : "");
        EXPECT_EQ(ReadFile(archive), "old\r\n") << newFileMade;
        EXPECT_EQ(Read(), (newFileMade ? "new\r\n" : "") + MessageBlock("hi")) << newFileMade;
        std::remove(archive.c_str());
    }
}

// A share mounted through a FUSE network client keeps its locks on this machine, so posts
// from two machines would overwrite each other: the post is refused with the reason, before
// anything is opened, and reading goes on. The mount here is a real FUSE file system given
// such a client's type; a local FUSE file system of another type takes posts as ever.
TEST_F(MessageFilePosixTest, PostThroughAClientWhoseLocksStayHereIsRefusedWithTheReason) {
    if (geteuid() != 0 || std::system("command -v bindfs >/dev/null") != 0) {
        GTEST_SKIP() << "needs root and bindfs to mount a FUSE file system";
    }
    const std::string backing = Dir() + "/backing";
    const std::string mounted = Dir() + "/share";
    ASSERT_EQ(mkdir(backing.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(mounted.c_str(), 0777), 0);
    WriteFile(backing + "/Message.txt", "x\r\n");
    for (const bool client : {true, false}) {
        const std::string mount = std::string("bindfs") + (client ? " -o subtype=smbnetfs " : " ") +
                                  backing + " " + mounted;
        if (std::system(mount.c_str()) != 0) {
            GTEST_SKIP() << "FUSE cannot be mounted here";
        }
        const std::string path = mounted + "/Message.txt";
        const auto failure = AppendMessage(path, "hi");
        LineList list;
        const auto read = ReadLines(path, list);
        std::system(("umount " + mounted).c_str());

        EXPECT_FALSE(read) << client;
        if (client) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(Report(*failure, path),
                      "Не удалось записать сообщение в файл «" + path +
                          "»: общая папка подключена через программу FUSE, которая не передаёт "
                          "блокировки файлов на сервер, и сообщения с разных компьютеров "
                          "затирали бы друг друга. Попросите администратора подключить общую "
                          "папку средствами системы (mount -t cifs или mount -t nfs).");
            EXPECT_EQ(ReadFile(backing + "/Message.txt"), "x\r\n");
        } else {
            EXPECT_FALSE(failure) << (failure ? Report(*failure, path) : "");
            EXPECT_EQ(ReadFile(backing + "/Message.txt"), "x\r\n" + MessageBlock("hi"));
        }
    }
}

}  // namespace
}  // namespace varno
