// The message file through the POSIX calls: retried system calls, the memory limit, the lock
// on kernels and file systems that lack some of it, through a rotation, and on a FUSE share.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "file/lock_region.h"
#include "file/message_file.h"
#include "file/recent_posts.h"
#include "helper_roles.h"
#include "lock_held_elsewhere.h"
#include "system/link_walk.h"
#include "system/posix_calls.h"
#include "system_call_hooks.h"
#include "temp_dir.h"

namespace varno {
namespace {

using testing::ChildProcess;
using testing::TempDirTest;
using testing::TestProgramPath;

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

// Runs `body` in a child process, so that another user's rights do not reach other tests. A
// fork keeps the arenas of the threads that ran before it, so a memory limit set here holds
// nothing: the memory bound test starts a fresh process.
int StatusInChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Runs `body` as user `id` (and group `id`) in a child process; 99 where the rights could not
// be dropped.
int StatusAsUser(uid_t id, const std::function<int()>& body) {
    return StatusInChild([&] {
        if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 ||
            setresuid(id, id, id) != 0) {
            return 99;
        }
        return body();
    });
}

// The size of the file whose lines are held within a bound.
constexpr std::size_t kMemoryBoundFileSize = std::size_t{16} << 20;

}  // namespace

namespace testing {

int RunMemoryBound(const std::string& path, std::size_t count) {
    constexpr std::size_t kSize = kMemoryBoundFileSize;
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const std::size_t used = pages * static_cast<std::size_t>(getpagesize());
    const auto limitTo = [&](std::size_t room) {
        const rlimit limit{static_cast<rlim_t>(used + room), RLIM_INFINITY};
        return setrlimit(RLIMIT_AS, &limit) == 0;
    };
    LineList list;
    IncrementalReader reader;
    // Less than one piece of a read: the read is refused as a whole.
    if (!limitTo(kSize / 64)) {
        return 10;
    }
    const auto failure = ReadLines(path, list, reader);
    if (!failure || list.Count() != 0 ||
        Report(*failure, path) !=
            "Не удалось прочитать файл сообщений «" + path + "»: не хватает памяти.") {
        return 1;
    }
    // A quarter of the file's size is room enough for its lines.
    if (!limitTo(kSize / 4) || ReadLines(path, list, reader) || list.Count() != count ||
        !list.Line(count).empty()) {
        return 2;
    }
    // The large file replaced by a small one: the room its read took is there again only if
    // the list gave it back.
    WriteFileBytes(path, "small\r\n");
    if (ReadLines(path, list, reader) || list.Count() != 1 || list.HeldMemory() > kSize / 64) {
        return 3;
    }
    try {
        constexpr std::size_t kRoom = kSize / 8;
        const auto room = std::make_unique_for_overwrite<char[]>(kRoom);
        // Through a volatile pointer: the compiler leaves out an allocation nothing observes.
        static_cast<volatile char*>(room.get())[kRoom - 1] = 0;
    } catch (const std::bad_alloc&) {
        return 4;
    }
    return 0;
}

int RunLookBound(const std::string& path) {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const std::size_t used = pages * static_cast<std::size_t>(getpagesize());
    const rlimit limit{static_cast<rlim_t>(used + (std::size_t{8} << 20)), RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        return 10;
    }
    const auto writeAt = [&](std::uint64_t offset, const std::string& bytes) {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        const bool put =
            fd >= 0 && pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                           static_cast<ssize_t>(bytes.size());
        return close(fd) == 0 && put;
    };
    const auto stampNow = [&] { return std::optional<FileStamp>(ReadableFile(path).Stamp()); };
    auto now = RecentPosts::TimePoint(std::chrono::hours(1));
    // A late write over our post: found, and the post appended again.
    RecentPosts watch;
    AppendOutcome posted = AppendMessageBlock(path, "ours");
    if (posted.state != Appended::InFile) {
        return 1;
    }
    watch.Remember(*posted.block, now, stampNow());
    watch.LookAfter(now += std::chrono::seconds(3), stampNow());
    if (!writeAt(posted.block->offset, MessageBlock("late")) ||
        !watch.LookAfter(now += std::chrono::seconds(3), stampNow())) {
        return 2;
    }
    // An edit in place over another post: told as one, and nothing appended.
    posted = AppendMessageBlock(path, "my pin is 4711");
    watch.Remember(*posted.block, now, stampNow());
    watch.LookAfter(now += std::chrono::seconds(3), stampNow());
    if (!writeAt(posted.block->offset, MessageBlock("my pin is ****")) ||
        watch.LookAfter(now += std::chrono::seconds(3), stampNow()) || watch.Watching()) {
        return 3;
    }
    return 0;
}

}  // namespace testing

namespace {

#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's allocator does not live within a limit

// The look at a copy's recent posts reads a window around each, never the history: on a
// history of 600 MiB, a late write and an edit are told within 8 MiB of the process's own size
// (the look once read the whole file after an edit, for 1.2 GiB more).
TEST_F(MessageFilePosixTest, LookAtRecentPostsStaysWithinAFewMiBOfAHugeHistory) {
    Write("");
    std::filesystem::resize_file(testing::PathOf(File()), std::uintmax_t{600} << 20);
    ChildProcess child(TestProgramPath(), {"--look-bound", File()});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(std::filesystem::file_size(testing::PathOf(File())),
              (std::uintmax_t{600} << 20) + 2 * MessageBlock("ours").size() +
                  MessageBlock("my pin is ****").size());
}
#endif

#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's allocator does not live within a limit

// Whatever the file holds, its lines fit in a quarter of its bytes, and a file that has become
// small gives the room of its reads back: a file of nothing but line ends once took eight bytes a
// line for its offsets, and kept them, and every file was once held whole. Running out is a
// reported failure, never an exception that would end the program.
TEST_F(MessageFilePosixTest, HeldFileStaysWithinItsMemoryBoundAndGivesMemoryBack) {
    for (const std::string end : {"\n", "\r", "\r\n"}) {
        std::string bytes;
        bytes.reserve(kMemoryBoundFileSize);
        while (bytes.size() < kMemoryBoundFileSize) {
            bytes += end;
        }
        Write(bytes);
        const std::size_t count = bytes.size() / end.size();
        // The limits are set in a process started afresh, not in a fork of this one: in a
        // process that has run threads, as the tests before this one may have, the C library
        // takes an allocation that the limit refuses from a thread's arena instead, out of
        // address space that the arena reserved long before, and the limit bounds nothing.
        ChildProcess child(TestProgramPath(), {"--memory-bound", File(), std::to_string(count)});
        ASSERT_TRUE(child.Started());
        // The number of the step that failed, or -1 where the process did not end by itself.
        EXPECT_EQ(child.Wait(), 0) << ::testing::PrintToString(end);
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
    EXPECT_EQ(busy->kind, FailureKind::HeldStill);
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

// The end moves under the post's lock between its first answer and the write, as where a
// server restarted, freed the lock, and its own copy appended: the post starts again under a
// fresh lock and lands after that block, not over it; an end that never stands still is told
// as busy, with nothing written.
TEST_F(MessageFilePosixTest, EndThatMovesUnderTheLockSendsThePostToAFreshLock) {
    // Once; and at every answer of every lock a post takes.
    for (const int moves : {1, 2 * 3}) {
        Write("x\r\n");
        static int left;
        static const char* path;
        left = moves;
        const std::string file = File();
        path = file.c_str();
        const testing::SystemCallsGuard guard;
        Posix().lseek = [](int fd, off_t offset, int whence) {
            const off_t answer = ::lseek(fd, offset, whence);
            if (whence == SEEK_END && left > 0) {
                --left;
                const int other = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
                const std::string block = MessageBlock("the server's own");
                EXPECT_EQ(::write(other, block.data(), block.size()),
                          static_cast<ssize_t>(block.size()));
                ::close(other);
            }
            return answer;
        };
        const std::optional<Failure> failure = AppendMessage(file, "ours");
        guard.Restore();
        std::string expected = "x\r\n";
        for (int n = 0; n < moves; ++n) {
            expected += MessageBlock("the server's own");
        }
        if (moves == 1) {
            EXPECT_FALSE(failure) << (failure ? Report(*failure, file) : "");
            expected += MessageBlock("ours");
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kind, FailureKind::Busy);
        }
        EXPECT_EQ(Read(), expected) << moves;
    }
}

// A sync that fails after a write that never reached the server, where another copy's block of
// the same length came to stand at our offset: the take-back leaves that block alone, and the
// post is told as not posted.
TEST_F(MessageFilePosixTest, TakeBackNeverCutsAnotherCopysBlock) {
    Write("x\r\n");
    const testing::SystemCallsGuard guard;
    Posix().write = [](int fd, const void*, size_t count) {
        const std::string theirs = MessageBlock("тоже");
        EXPECT_EQ(theirs.size(), count);
        return ::write(fd, theirs.data(), theirs.size());
    };
    Posix().fsync = [](int) {
        errno = EIO;
        return -1;
    };
    const AppendOutcome posted = AppendMessageBlock(File(), "ours");
    guard.Restore();
    EXPECT_EQ(posted.state, Appended::NotInFile);
    EXPECT_EQ(Read(), "x\r\n" + MessageBlock("тоже"));
}

constexpr uid_t kRoot = 0;
constexpr uid_t kOther = 65534;  // nobody, of the group nogroup: the maker of most links below
constexpr uid_t kThird = 1;      // daemon, of the group daemon, which nobody is not in
constexpr gid_t kOthersGroup = 65534;
constexpr gid_t kThirdsGroup = 1;
constexpr uid_t kUnknown = 54321;  // a user the system's user database does not know

// An access list as the kernel keeps it in system.posix_acl_access: the owner's, the group's,
// the mask's and the others' rights as in `mode`, and `rights` (rwx as 7) for the user `named`.
bool GiveAccessList(const std::string& path, mode_t mode, uid_t named, unsigned rights) {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t rights;
        std::uint32_t id;
    };
    constexpr std::uint32_t kNone = 0xFFFFFFFF;
    const Entry entries[] = {{0x01, static_cast<std::uint16_t>(mode >> 6 & 7), kNone},
                             {0x02, static_cast<std::uint16_t>(rights), named},
                             {0x04, static_cast<std::uint16_t>(mode >> 3 & 7), kNone},
                             {0x10, static_cast<std::uint16_t>(mode >> 3 & 7), kNone},
                             {0x20, static_cast<std::uint16_t>(mode & 7), kNone}};
    std::string value("\x02\x00\x00\x00", 4);
    value.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) == 0;
}

// One place in a layout: a folder, or the file a link may lead to, with its owner and rights.
struct Place {
    std::string name;  // under the row's own folder
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::optional<std::pair<uid_t, unsigned>> named = {};  // a user the access list names
};

struct Link {
    std::string at;  // under the row's own folder
    std::string to;  // the same
    uid_t maker;
    // Made by root and given to this user, where the maker may not write the folder.
    std::optional<uid_t> givenTo = std::nullopt;
};

// Root posts and reads at the Message.txt of the first link's folder through links that users
// make in folders of every kind, the makers each in a process of their own that dropped root's
// rights. The post lands in the file the links lead to only where every link on the way is the
// poster's or root's, or its maker and whoever could have put another link in its place could
// write that file themselves; otherwise the post and the read are refused, and the file is as it
// was. The links come in as an attacker brings one, renamed over the file that stood there.
TEST_F(MessageFilePosixTest, LinkIsFollowedOnlyWhereNoMakerOfItCouldGainAFileTheyCouldNotWrite) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can make the links as other users";
    }
    struct Case {
        const char* name;
        std::vector<Place> folders;
        Place file;
        std::vector<Link> links;
        bool followed;
        uid_t poster = kRoot;
    };
    const Case kCases[] = {
        {"the folder owner's link to a file only root may write",
         {{"s", kOther, kOthersGroup, 0755}},
         {"file", kRoot, kRoot, 0600},
         {{"s/Message.txt", "file", kOther}},
         false},
        {"the folder owner's link to a file of the owner's",
         {{"s", kOther, kOthersGroup, 0755}},
         {"file", kOther, kOthersGroup, 0644},
         {{"s/Message.txt", "file", kOther}},
         true},
        {"the folder owner's link to a file the owner's group may write",
         {{"s", kOther, kOthersGroup, 0755}},
         {"file", kRoot, kOthersGroup, 0660},
         {{"s/Message.txt", "file", kOther}},
         true},
        {"the folder owner's link to a file another group may write",
         {{"s", kOther, kOthersGroup, 0755}},
         {"file", kRoot, kThirdsGroup, 0664},
         {{"s/Message.txt", "file", kOther}},
         false},
        {"another user's link where everyone may write, to a file all but its group may write",
         {{"s", kRoot, kRoot, 0777}},
         {"file", kRoot, kRoot, 0606},
         {{"s/Message.txt", "file", kOther}},
         false},
        {"another user's link where others but not the group may write, to a file of their own",
         {{"s", kRoot, kRoot, 0757}},
         {"file", kOther, kOthersGroup, 0644},
         {{"s/Message.txt", "file", kOther}},
         false},
        {"an unknown user's link in their folder, to a file their group may write",
         {{"s", kUnknown, kUnknown, 0755}},
         {"file", kRoot, kUnknown, 0660},
         {{"s/Message.txt", "file", kUnknown}},
         false},
        {"another user's link in a folder of a third, to the link owner's file",
         {{"s", kThird, kThirdsGroup, 0755}},
         {"file", kOther, kOthersGroup, 0644},
         {{"s/Message.txt", "file", kRoot, kOther}},
         false},
        {"the folder owner's link to a file everyone may write",
         {{"s", kOther, kOthersGroup, 0755}},
         {"file", kRoot, kRoot, 0666},
         {{"s/Message.txt", "file", kOther}},
         true},
        {"the folder owner's link to a file everyone but them may write, by its access list",
         {{"s", kOther, kOthersGroup, 0755}},
         {"file", kRoot, kRoot, 0666, std::pair{kOther, 0u}},
         {{"s/Message.txt", "file", kOther}},
         false},
        {"another user's link in a sticky folder, to a file of their own",
         {{"s", kRoot, kRoot, 01777}},
         {"file", kOther, kOthersGroup, 0644},
         {{"s/Message.txt", "file", kOther}},
         true},
        {"another user's link in a sticky folder, to a file only root may write",
         {{"s", kRoot, kRoot, 01777}},
         {"file", kRoot, kRoot, 0644},
         {{"s/Message.txt", "file", kOther}},
         false},
        {"another user's link where everyone may write, to a file of their own",
         {{"s", kRoot, kRoot, 0777}},
         {"file", kOther, kOthersGroup, 0644},
         {{"s/Message.txt", "file", kOther}},
         false},
        {"another user's link where everyone may write, to a file everyone may write",
         {{"s", kRoot, kRoot, 0777}},
         {"file", kRoot, kRoot, 0666},
         {{"s/Message.txt", "file", kOther}},
         true},
        {"a link where a group may write, to a file that group may write",
         {{"s", kRoot, kOthersGroup, 0775}},
         {"file", kRoot, kOthersGroup, 0664},
         {{"s/Message.txt", "file", kOther}},
         true},
        {"a link where a group may write, to a file of its maker's that the group may not",
         {{"s", kRoot, kOthersGroup, 0775}},
         {"file", kOther, kOthersGroup, 0644},
         {{"s/Message.txt", "file", kOther}},
         false},
        {"a link where a group may write, to a file of its maker's that another group may write",
         {{"s", kRoot, kOthersGroup, 0775}},
         {"file", kOther, kThirdsGroup, 0664},
         {{"s/Message.txt", "file", kOther}},
         false},
        {"a link where a group and a user its access list names may write, to the group's file",
         {{"s", kRoot, kOthersGroup, 0775, std::pair{kThird, 7u}}},
         {"file", kRoot, kOthersGroup, 0664},
         {{"s/Message.txt", "file", kOther}},
         false},
        {"root's own link where everyone may write, to a file only root may write",
         {{"s", kOther, kOthersGroup, 0777}},
         {"file", kRoot, kRoot, 0600},
         {{"s/Message.txt", "file", kRoot}},
         true},
        {"the poster's own link where everyone may write, to a file of the poster's",
         {{"s", kRoot, kRoot, 0777}},
         {"file", kOther, kOthersGroup, 0644},
         {{"s/Message.txt", "file", kOther}},
         true,
         kOther},
        {"root's link where everyone may write, on to the folder owner's link, to root's file",
         {{"front", kRoot, kRoot, 0777}, {"s", kOther, kOthersGroup, 0755}},
         {"file", kRoot, kRoot, 0600},
         {{"s/Message.txt", "file", kOther}, {"front/Message.txt", "s/Message.txt", kRoot}},
         false},
        {"root's link where everyone may write, on to the folder owner's link, to their file",
         {{"front", kRoot, kRoot, 0777}, {"s", kOther, kOthersGroup, 0755}},
         {"file", kOther, kOthersGroup, 0644},
         {{"s/Message.txt", "file", kOther}, {"front/Message.txt", "s/Message.txt", kRoot}},
         true},
        {"root's link through another user's link to a folder, to root's file",
         {{"front", kRoot, kRoot, 0755},
          {"s", kOther, kOthersGroup, 0755},
          {"guarded", kRoot, kRoot, 0755}},
         {"guarded/file", kRoot, kRoot, 0644},
         {{"s/folder", "guarded", kOther}, {"front/Message.txt", "s/folder/file", kRoot}},
         false},
    };
    int row = 0;
    for (const Case& each : kCases) {
        SCOPED_TRACE(each.name);
        const std::string base = Dir() + "/layout" + std::to_string(++row);
        ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
        const auto place = [&](const Place& it, bool folder) {
            const std::string path = base + "/" + it.name;
            if (folder) {
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            } else {
                WriteFile(path, "guarded\r\n");
            }
            ASSERT_EQ(chown(path.c_str(), it.owner, it.group), 0);
            ASSERT_EQ(chmod(path.c_str(), it.mode), 0);
            if (it.named) {
                ASSERT_TRUE(GiveAccessList(path, it.mode, it.named->first, it.named->second))
                    << strerror(errno);
            }
        };
        for (const Place& folder : each.folders) {
            place(folder, true);
        }
        place(each.file, false);
        const auto planted = [&](const Link& link) {
            const std::string at = base + "/" + link.at;
            const std::string spare = FolderOf(at) + "/planted";
            return symlink((base + "/" + link.to).c_str(), spare.c_str()) == 0 &&
                           rename(spare.c_str(), at.c_str()) == 0
                       ? 0
                       : 1;
        };
        for (const Link& link : each.links) {
            ASSERT_EQ(link.maker == kRoot ? planted(link)
                                          : StatusAsUser(link.maker, [&] { return planted(link); }),
                      0)
                << link.at;
            if (link.givenTo) {
                const std::string at = base + "/" + link.at;
                ASSERT_EQ(lchown(at.c_str(), *link.givenTo, *link.givenTo), 0);
            }
        }
        const std::string path = base + "/" + each.links.back().at;
        // 0 where the post and the read went through, 1 where both were refused for the link.
        const auto attempt = [&] {
            const auto posted = AppendMessage(path, "hi");
            LineList list;
            const auto read = ReadLines(path, list);
            if (!posted && !read && list.Line(1) == "guarded") {
                return 0;
            }
            const std::string refusal =
                "на его месте стоит символическая ссылка, которую мог подложить другой "
                "пользователь, и программа по ней не переходит. Попросите администратора "
                "положить в папку сам файл вместо ссылки.";
            const bool refused =
                posted && read &&
                Report(*posted, path) ==
                    "Не удалось записать сообщение в файл «" + path + "»: " + refusal &&
                *read == Failure{Operation::OpenToRead, FailureKind::UntrustedLink};
            return refused ? 1 : 2;
        };
        EXPECT_EQ(each.poster == kRoot ? attempt() : StatusAsUser(each.poster, attempt),
                  each.followed ? 0 : 1);
        EXPECT_EQ(ReadFile(base + "/" + each.file.name),
                  "guarded\r\n" + (each.followed ? MessageBlock("hi") : ""));
    }
}

// What another user's link names is judged before it is opened: the open alone can act (a FIFO's
// reader learns of a writer, a watchdog arms, a tape rewinds), so a FIFO that only root may
// write, standing in for such a device, is never opened with root's rights through their link.
TEST_F(MessageFilePosixTest, LinkToWhatItsMakerMayNotWriteIsRefusedBeforeItIsOpened) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can make the links as other users";
    }
    const std::string folder = Dir() + "/theirs";
    const std::string fifo = Dir() + "/root-only";
    const std::string path = folder + "/Message.txt";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), kOther, kOthersGroup), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(
        StatusAsUser(kOther, [&] { return symlink(fifo.c_str(), path.c_str()) == 0 ? 0 : 1; }), 0);
    // A writer's open and close leaves the reader a hang-up.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::optional<Failure> posted = AppendMessage(path, "hi");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->kind, FailureKind::UntrustedLink);
    pollfd seen{reader, POLLIN, 0};
    EXPECT_EQ(poll(&seen, 1, 0), 0) << "the post opened the FIFO";
    close(reader);

    LineList list;
    EXPECT_EQ(ReadLines(path, list), (Failure{Operation::OpenToRead, FailureKind::UntrustedLink}));
}

// The other user swaps root's own link and theirs at the name, back and forth as fast as the
// system lets them, while root posts and reads: whatever moment the swap falls on, between the
// first open and the judgement of the link or between that and the open of what it names,
// root's post lands in the file root's link names or is refused, and never reaches the file
// the other user's link names; nor does the read show it.
TEST_F(MessageFilePosixTest, LinkSwappedWhileThePostOpensItIsNeverFollowedUnjudged) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can make the links as other users";
    }
    const std::string folder = Dir() + "/share";
    const std::string path = folder + "/Message.txt";
    const std::string spare = folder + "/spare";
    const std::string chat = Dir() + "/chat.txt";
    const std::string guarded = Dir() + "/guarded.txt";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    WriteFile(chat, "chat\r\n");
    WriteFile(guarded, "root:x:0:0\r\n");
    ASSERT_EQ(symlink(chat.c_str(), path.c_str()), 0);
    ASSERT_EQ(StatusAsUser(kOther, [&] { return symlink(guarded.c_str(), spare.c_str()); }), 0);

    const pid_t swapper = fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(kOther, kOther, kOther) != 0 ||
            setresuid(kOther, kOther, kOther) != 0) {
            _exit(99);
        }
        for (;;) {
            renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
        }
    }
    int landed = 0;
    int refused = 0;
    for (int post = 0; post < 300; ++post) {
        const auto failure = AppendMessage(path, "hi");
        LineList list;
        const auto read = ReadLines(path, list);
        // Busy where the name changed under every lock the post took for its whole patience.
        EXPECT_TRUE(!failure || failure->kind == FailureKind::UntrustedLink ||
                    failure->kind == FailureKind::Busy || failure->kind == FailureKind::HeldStill)
            << Report(*failure, path);
        EXPECT_TRUE(read ? read->kind == FailureKind::UntrustedLink : list.Line(1) == "chat")
            << (read ? Report(*read, path) : list.Line(1));
        (failure ? refused : landed) += 1;
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);

    std::printf("posts through root's link: %d, refused at the other user's: %d\n", landed,
                refused);
    EXPECT_EQ(ReadFile(guarded), "root:x:0:0\r\n");
    std::string expected = "chat\r\n";
    for (int n = 0; n < landed; ++n) {
        expected += MessageBlock("hi");
    }
    EXPECT_EQ(ReadFile(chat), expected);
}

bool CanMountFuse() {
    return geteuid() == 0 && std::system("command -v bindfs >/dev/null") == 0;
}

bool Installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null").c_str()) == 0;
}

// A FUSE program keeps the locks on this machine, and an overlay keeps them, and each file it
// writes, on its own mount: posts from two machines would overwrite each other there, or stay on
// one, unless the layer lies over this machine's own disks, as the kernel's records of it show.
// The post is refused with the reason, before anything is opened, through a network client's
// type, through a layer with such a client under it, and through a program that names itself
// after a local folder but is no layer program whose folders can be told; reading goes on. Each
// mount is a real one: bindfs, mergerfs, fuse-overlayfs and the kernel's overlay, each where
// the machine has it, the lowest over local folders. bindfs with the type of a network client
// stands in for one.
TEST_F(MessageFilePosixTest, PostThroughALayerIsRefusedUnlessItLiesOverLocalDisks) {
    if (!CanMountFuse()) {
        GTEST_SKIP() << "needs root and bindfs to mount a FUSE file system";
    }
    const std::string backing = Dir() + "/backing";
    const std::string second = Dir() + "/second";
    const std::string client = Dir() + "/client";
    const std::string upper = Dir() + "/upper";
    const std::string work = Dir() + "/work";
    const std::string mounted = Dir() + "/share";
    const std::string otherDisk = Dir() + "/other-disk";  // a tmpfs, where a case mounts one
    for (const std::string& folder : {backing, second, client, upper, work, mounted, otherDisk}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    }
    // A FUSE program of root's that is none of the layer programs the rule knows, and a layer
    // program that another user could have put there under its name.
    const std::string unknown = Dir() + "/layerfs";
    const std::string usersOwn = Dir() + "/users/bindfs";
    ASSERT_EQ(
        std::system(("cp \"$(command -v bindfs)\" " + unknown + " && mkdir " + Dir() +
                     "/users && cp " + unknown + " " + usersOwn + " && chown 65534 " + usersOwn)
                        .c_str()),
        0);
    const std::string networkClient = "bindfs -o subtype=smbnetfs " + second + " " + client;
    const std::string overlay = "lowerdir=" + backing + ",upperdir=" + upper + ",workdir=" + work;
    struct Case {
        const char* name;
        const char* program;
        std::string mounts;
        std::optional<FailureKind> refusal;
        std::string landsIn = {};   // the folder whose file takes the post, where it goes through
        bool throughALink = false;  // posted at a link in a local folder to the mount's file
    };
    const Case kCases[] = {
        {"bindfs over a local folder", "bindfs", "bindfs " + backing + " " + mounted, std::nullopt,
         backing},
        {"a network client", "bindfs", "bindfs -o subtype=smbnetfs " + backing + " " + mounted,
         FailureKind::LocksStayLocal},
        {"bindfs over a network client", "bindfs",
         "bindfs -o subtype=smbnetfs " + backing + " " + client + " && bindfs " + client + " " +
             mounted,
         FailureKind::LocksStayLocal},
        {"a link from a local folder onto a network client",
         "bindfs",
         "bindfs -o subtype=smbnetfs " + backing + " " + mounted,
         FailureKind::LocksStayLocal,
         {},
         true},
        {"a FUSE program that names itself after a local folder", "bindfs",
         unknown + " -o fsname=/usr " + backing + " " + mounted, FailureKind::LocksStayLocal},
        {"a layer program of another user's", "bindfs", usersOwn + " " + backing + " " + mounted,
         FailureKind::LocksStayLocal},
        {"mergerfs over two local folders", "mergerfs",
         "mergerfs " + backing + ":" + second + " " + mounted, std::nullopt, backing},
        {"mergerfs with a branch on a network client", "mergerfs",
         networkClient + " && mergerfs " + backing + ":" + client + " " + mounted,
         FailureKind::LocksStayLocal},
        {"fuse-overlayfs over local folders", "fuse-overlayfs",
         "fuse-overlayfs -o " + overlay + " " + mounted, std::nullopt, upper},
        {"the kernel's overlay over local folders", "mount",
         "mount -t overlay overlay -o " + overlay + " " + mounted, std::nullopt, upper},
        // Layers on two file systems: the overlay gives the file a device number of its own,
        // which no mount in the table has.
        {"the kernel's overlay over local folders on two file systems", "mount",
         "mount -t tmpfs tmpfs " + otherDisk + " && mkdir " + otherDisk + "/upper " + otherDisk +
             "/work && mount -t overlay overlay -o lowerdir=" + backing + ",upperdir=" + otherDisk +
             "/upper,workdir=" + otherDisk + "/work " + mounted,
         std::nullopt, otherDisk + "/upper"},
        {"the kernel's overlay over a network client", "mount",
         networkClient + " && mount -t overlay overlay -o lowerdir=" + client +
             ",upperdir=" + upper + ",workdir=" + work + " " + mounted,
         FailureKind::CopyStaysLocal},
    };
    for (const Case& each : kCases) {
        SCOPED_TRACE(each.name);
        if (!Installed(each.program)) {
            std::printf("no %s here: \"%s\" not tried\n", each.program, each.name);
            continue;
        }
        for (const std::string& folder : {backing, second, upper}) {
            std::system(("rm -rf " + folder + "/* " + work + "/*").c_str());
        }
        WriteFile(backing + "/Message.txt", "x\r\n");
        WriteFile(second + "/Message.txt", "x\r\n");
        if (std::system(each.mounts.c_str()) != 0) {
            ADD_FAILURE() << "could not mount: " << each.mounts;
            std::system(("umount " + client + " 2>/dev/null").c_str());
            continue;
        }
        const std::string path =
            each.throughALink ? Dir() + "/local/Message.txt" : mounted + "/Message.txt";
        if (each.throughALink) {
            std::filesystem::create_directory(Dir() + "/local");
            std::filesystem::create_symlink(mounted + "/Message.txt", path);
        }
        const auto failure = AppendMessage(path, "hi");
        LineList list;
        const auto read = ReadLines(path, list);
        const std::string landed =
            each.landsIn.empty() ? std::string() : ReadFile(each.landsIn + "/Message.txt");
        std::system(("umount " + mounted + "; umount " + client + " " + otherDisk + " 2>/dev/null")
                        .c_str());

        EXPECT_FALSE(read);
        if (!each.refusal) {
            EXPECT_FALSE(failure) << (failure ? Report(*failure, path) : "");
            EXPECT_EQ(landed, "x\r\n" + MessageBlock("hi"));
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, (Failure{Operation::OpenToAppend, *each.refusal}));
        if (*each.refusal == FailureKind::LocksStayLocal) {
            EXPECT_EQ(Report(*failure, path),
                      "Не удалось записать сообщение в файл «" + path +
                          "»: общая папка подключена через программу FUSE, которая не передаёт "
                          "блокировки файлов на сервер или о которой это неизвестно, и сообщения "
                          "с разных компьютеров могли бы затирать друг друга. Попросите "
                          "администратора подключить общую папку средствами системы "
                          "(mount -t cifs или mount -t nfs), без программ FUSE.");
        }
        EXPECT_EQ(ReadFile(backing + "/Message.txt"), "x\r\n");
        EXPECT_FALSE(std::filesystem::exists(upper + "/Message.txt"));
    }
}

// A share mounted for several users of one desktop shows every file as uid 1000's, whoever
// made it, and lets everyone write (the README's mount with file_mode=0777,dir_mode=0777,
// imitated with bindfs over a local folder). A link there may be anybody's, and is followed all
// the same, since whoever made it could write the file anyway: root posts and reads through
// it. Another user reads through it too, but is refused the post, with the FUSE layer's reason:
// the kernel shows what root's layer lies over to root alone. (On a real SMB mount no link is
// followed at all, and the post is the kernel client's.)
TEST_F(MessageFilePosixTest, MappedShareFollowsALinkToAFileEveryoneMayWrite) {
    if (!CanMountFuse()) {
        GTEST_SKIP() << "needs root and bindfs to mount a FUSE file system";
    }
    const std::string server = Dir() + "/server";
    const std::string share = Dir() + "/share";
    ASSERT_EQ(mkdir(server.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(share.c_str(), 0755), 0);
    WriteFile(server + "/Message.txt", "x\r\n");
    ASSERT_EQ(symlink("Message.txt", (server + "/Linked.txt").c_str()), 0);
    if (std::system(
            ("bindfs --force-user=1000 --force-group=1000 --perms=a=rwX " + server + " " + share)
                .c_str()) != 0) {
        GTEST_SKIP() << "FUSE cannot be mounted here";
    }
    const std::string linked = share + "/Linked.txt";
    const auto posted = AppendMessage(linked, "root");
    LineList list;
    const auto read = ReadLines(linked, list);
    // 0 where the read went through the link and the post was refused for the layer.
    const int other = StatusAsUser(1001, [&] {
        LineList seen;
        const auto refused = AppendMessage(linked, "1001");
        return ReadLines(linked, seen) || seen.Line(1) != "x" || !refused ||
                       *refused != Failure{Operation::OpenToAppend, FailureKind::LocksStayLocal}
                   ? 1
                   : 0;
    });
    std::system(("umount " + share).c_str());

    EXPECT_FALSE(posted) << Report(*posted, linked);
    EXPECT_FALSE(read) << Report(*read, linked);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(ReadFile(server + "/Message.txt"), "x\r\n" + MessageBlock("root"));
}

}  // namespace
}  // namespace varno
