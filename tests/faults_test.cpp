// Broken files and failing systems, one case each: whatever comes to stand in place of the
// message file between polls or goes wrong under a post, the program reports it or keeps quiet
// as its cycle says, never hangs, never takes unbounded memory, keeps the typed text, and
// loses no later post.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>

#include "file/lock_region.h"
#include "file/message_board.h"
#include "file/message_file.h"
#include "numbered_lines.h"
#include "system/posix_calls.h"
#include "system_call_hooks.h"
#include "temp_dir.h"

namespace varno {
namespace {

namespace fs = std::filesystem;
using testing::NumberedLines;

constexpr const char* kTyped = "не потеряй меня";
constexpr long kMostMemoryKb = 256 * 1024;

// The panel at offset 15: lines 16 to 25 of a list, and line 26 where there is one.
std::string PanelFromLine16(const char* prefix, std::size_t last) {
    return NumberedLines(16, std::min<std::size_t>(last, 26), prefix);
}

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome RunCommand(const std::string& command) {
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");  // what it says on stderr goes to the log
    if (pipe == nullptr) {
        return outcome;
    }
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        outcome.output.append(chunk, got);
    }
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

class FaultsTest;

struct Fault;
void PrintTo(const Fault& fault, std::ostream* out);

struct Fault {
    const char* name;
    std::function<void(FaultsTest&)> run;
};

class FaultsTest : public testing::TempDirTest, public ::testing::WithParamInterface<Fault> {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        alarm(60);  // a hang ends the test with a failure instead of blocking CI
    }
    void TearDown() override {
        alarm(0);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        EXPECT_LT(usage.ru_maxrss, kMostMemoryKb) << "memory grew without bound";
        getrusage(RUSAGE_CHILDREN, &usage);
        EXPECT_LT(usage.ru_maxrss, kMostMemoryKb) << "memory grew without bound in a child";
        TempDirTest::TearDown();
    }

public:
    using TempDirTest::Dir;
    using TempDirTest::File;
    using TempDirTest::Read;
    using TempDirTest::ReadFile;
    using TempDirTest::Write;
    using TempDirTest::WriteFile;

    void Good() const { Write(NumberedLines(1, 25, "line ")); }
    void Remove() const { fs::remove_all(File()); }
    void Link(const char* target) const {
        Remove();
        fs::create_symlink(target, File());
    }
    void Fifo() const {
        Remove();
        ASSERT_EQ(mkfifo(File().c_str(), 0666), 0);
    }
    void Directory() const {
        Remove();
        fs::create_directory(File());
    }
    std::string Expected(const std::string& reason) const {
        return "«" + File() + "»: " + reason + ".";
    }

    // A poll after the fault shows `panel` (empty: keeps the panel it had), never moves the
    // view, and the next poll after the file is back shows it as it now is.
    void AtPoll(const std::function<void()>& fault, const std::string& panel = "") {
        Good();
        MessageBoard board(Dir());
        ASSERT_FALSE(board.StartUp());
        const std::string before = board.View();
        fault();
        EXPECT_EQ(board.PollFile(), !panel.empty());
        EXPECT_EQ(board.View(), panel.empty() ? before : panel);
        EXPECT_EQ(board.Top(), 15);
        Remove();
        Write(NumberedLines(1, 30, "again "));
        EXPECT_TRUE(board.PollFile());
        EXPECT_EQ(board.View(), PanelFromLine16("again ", 30));
    }

    // The post reports `reason`, keeps the typed text, the panel and the file as they were;
    // once `mend` has put things right, the same text posts whole.
    void AtPost(const std::function<void()>& fault, const std::string& report,
                const std::function<void()>& mend, const std::string& typed = kTyped) {
        Good();
        MessageBoard board(Dir());
        ASSERT_FALSE(board.StartUp());
        const std::string panel = board.View();
        fault();
        const bool regular = fs::is_regular_file(fs::symlink_status(File()));
        const std::string bytes = regular ? Read() : "";
        const PostOutcome failed = board.PostMessageText(typed);
        ASSERT_TRUE(failed.report);
        EXPECT_EQ(*failed.report, report);
        EXPECT_EQ(failed.state, Appended::NotInFile) << "the typed text must stay";
        EXPECT_EQ(board.View(), panel);
        if (regular) {
            EXPECT_EQ(Read(), bytes) << "a failed post left part of its block in the file";
        }
        mend();
        const PostOutcome posted = board.PostMessageText(typed);
        EXPECT_EQ(posted.state, Appended::InFile);
        EXPECT_FALSE(posted.report);
        if (regular) {
            EXPECT_EQ(Read(), bytes + MessageBlock(typed));
        }
    }

    // Runs `body` in a child process, so that process-wide limits and mounts stay there.
    // Its checks count: a failure in the child fails the test.
    static int ChecksInChild(const std::function<void()>& body) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            body();
            std::fflush(stdout);
            _exit(::testing::Test::IsSkipped() ? 77 : ::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The command-line copy of the cycles, copied where any user may run it.
    std::string Tool() const {
        const std::string copy = Dir() + "/varno_post";
        if (!fs::exists(copy)) {
            fs::copy_file(VARNO_POST_TOOL, copy);
            fs::permissions(Dir(), fs::perms(0755));
            fs::permissions(copy, fs::perms(0755));
        }
        return copy;
    }
    Outcome AsNobody(const std::string& arguments) const { return AsUser(65534, arguments); }
    // With the umask most systems give, which shuts others out of a file one makes.
    Outcome AsUser(int id, const std::string& arguments) const {
        const std::string user = std::to_string(id);
        return RunCommand("umask 022; setpriv --reuid=" + user + " --regid=" + user +
                          " --clear-groups " + Tool() + " " + Dir() + " " + arguments);
    }
    Outcome UnderFiu(const std::vector<std::string>& failures, const std::string& arguments) const {
        std::string command = "fiu-run -x -f ''";
        for (const std::string& failure : failures) {
            command += " -c " + Quoted(failure);
        }
#if defined(VARNO_ASAN_RUNTIME)
        // A sanitized tool needs its runtime loaded before the injecting libraries.
        command += " sh -c 'LD_PRELOAD=\"" VARNO_ASAN_RUNTIME " $LD_PRELOAD\" exec \"$0\" \"$@\"'";
#endif
        return RunCommand(command + " " + Tool() + " " + Dir() + " " + arguments);
    }
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

TEST_P(FaultsTest, IsHandled) {
    GetParam().run(*this);
}

int lockTakenSignal = -1;  // where the poster below says that it holds the lock

// Holds the lock and never writes, until it is killed.
ssize_t WriteNever(int, const void*, size_t) {
    const char ready = 1;
    ::write(lockTakenSignal, &ready, 1);
    pause();
    return -1;
}

void KilledWhileHoldingTheLock(FaultsTest& t) {
    t.Good();
    const std::string before = t.Read();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t poster = fork();
    ASSERT_GE(poster, 0);
    if (poster == 0) {
        lockTakenSignal = ready[1];
        Posix().write = WriteNever;
        AppendMessage(t.File(), "never written");
        _exit(0);
    }
    pollfd waiting{ready[0], POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 30'000), 1) << "the poster never took the lock";

    // The lock is held now, on the byte range our copies lock.
    const int fd = open(t.File().c_str(), O_RDONLY);
    struct flock region = LockRegion();
    ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &region), 0);
    EXPECT_EQ(region.l_type, F_WRLCK);

    kill(poster, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(poster, &status, 0), poster);
    // Killing the process closed its descriptor, the last reference to its open file
    // description, and with it the lock went.
    region = LockRegion();
    ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &region), 0);
    EXPECT_EQ(region.l_type, F_UNLCK);
    close(fd);

    // Another copy's post goes through at once: a busy report would come only after the
    // whole back-off.
    MessageBoard board(t.Dir());
    ASSERT_FALSE(board.StartUp());
    const PostOutcome posted = board.PostMessageText(kTyped);
    EXPECT_EQ(posted.state, Appended::InFile);
    EXPECT_FALSE(posted.report);
    EXPECT_EQ(t.Read(), before + MessageBlock(kTyped));
}

void FullDisk(FaultsTest& t) {
    const int result = FaultsTest::ChecksInChild([&] {
        // A disk of 64 KB of our own, seen by this process only.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("varno-test", t.Dir().c_str(), "tmpfs", 0, "size=64k") != 0) {
            GTEST_SKIP() << "no permission to mount a small file system: " << strerror(errno);
        }
        const std::string filler = t.Dir() + "/filler";
        // A message longer than the room left in the file's last page: the write stops
        // half-way, which is the case that must not leave a torn block behind.
        const std::string typed = "полон " + std::string(6000, 'x');
        t.AtPost(
            [&] {
                const int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
                const std::string page(4096, 'f');
                while (write(fd, page.data(), page.size()) > 0) {
                }
                close(fd);
            },
            "Не удалось записать сообщение в файл " + t.Expected("на диске нет места"),
            [&] { fs::remove(filler); }, typed);
        umount(t.Dir().c_str());
    });
    if (result == 77) {
        GTEST_SKIP() << "mounting is not permitted here";
    }
    EXPECT_EQ(result, 0);
}

// A limit that falls inside the block: the part written under it is taken back. SIGXFSZ,
// which the limit sends, ends a process that does not ignore it; the program ignores it from
// the start (its X-server test holds it to that), and so does this child, so that the write
// fails with EFBIG and the post's own handling of that is what is seen.
void FileSizeLimit(FaultsTest& t) {
    EXPECT_EQ(FaultsTest::ChecksInChild([&] {
                  signal(SIGXFSZ, SIG_IGN);
                  t.AtPost(
                      [&] {
                          const auto size = static_cast<rlim_t>(fs::file_size(t.File()) + 10);
                          const rlimit limit{size, RLIM_INFINITY};
                          setrlimit(RLIMIT_FSIZE, &limit);
                      },
                      "Не удалось записать сообщение в файл " +
                          t.Expected("файл превысил допустимый размер"),
                      [] {
                          const rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
                          setrlimit(RLIMIT_FSIZE, &limit);
                      });
              }),
              0);
}

void UnwritableAtPost(FaultsTest& t) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can run the case as another user";
    }
    t.Good();
    fs::permissions(t.File(), fs::perms(0644));
    const std::string before = t.Read();
    Outcome outcome = t.AsNobody("post " + Quoted(kTyped));
    EXPECT_EQ(outcome.status, 2) << "the typed text must stay";
    // What follows is the advice on the rights, word for word in message_board_test.cpp.
    EXPECT_TRUE(outcome.output.starts_with("Не удалось записать сообщение в файл " +
                                           t.Expected("нет прав доступа") +
                                           " Попросите администратора проверить три места"))
        << outcome.output;
    EXPECT_TRUE(outcome.output.ends_with("На Linux файл должен быть доступен вам для записи.\n"))
        << outcome.output;
    EXPECT_EQ(t.Read(), before);
    fs::permissions(t.File(), fs::perms(0666));
    outcome = t.AsNobody("post " + Quoted(kTyped));
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(t.Read(), before + MessageBlock(kTyped));
}

// The file is gone and someone posts: the one who makes it anew must not shut the others out.
void CreatedByOnePostedByAnother(FaultsTest& t) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can run the case as other users";
    }
    t.Tool();
    fs::permissions(t.Dir(), fs::perms(0777));
    t.Remove();
    Outcome outcome = t.AsUser(65534, "post " + Quoted("первый"));
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(fs::status(t.File()).permissions() & fs::perms::all, fs::perms(0666));
    outcome = t.AsUser(65533, "post " + Quoted("второй"));
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(t.Read(), MessageBlock("первый") + MessageBlock("второй"));
}

// A link to a file that does not exist: the post makes nothing where it points.
void DanglingLinkAtPost(FaultsTest& t) {
    const std::string target = t.Dir() + "/elsewhere.txt";
    t.AtPost([&] { t.Link(target.c_str()); },
             "Не удалось записать сообщение в файл " + t.Expected("файл не найден"),
             [&] {
                 EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
                 t.Remove();
                 t.Good();
             });
}

// Writes that fail with the system's errors, or put only part of what they were given, and
// syncs that fail: every message still lands once, whole, in order, and nothing else does.
void InjectedWriteFailures(FaultsTest& t) {
    t.Good();
    const std::string before = t.Read();
    const Outcome outcome =
        t.UnderFiu({"enable_random name=posix/io/rw/write,probability=0.3",
                    "enable_random name=posix/io/rw/write/reduce,probability=0.5",
                    "enable_random name=posix/io/sync/fsync,probability=0.1"},
                   "posts 60 injected");
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    int reports = 0;
    EXPECT_EQ(std::sscanf(outcome.output.c_str(), "posted 60 after %d reports", &reports), 1);
    EXPECT_GT(reports, 0) << "no failure was injected";
    std::printf("injected write failures: %s", outcome.output.c_str());
    std::string expected = before;
    for (int n = 1; n <= 60; ++n) {
        expected += MessageBlock("injected " + std::to_string(n));
    }
    EXPECT_EQ(t.Read(), expected);
}

// Reads that fail or come back short: each poll shows the file right or keeps its panel.
void InjectedReadFailures(FaultsTest& t) {
    t.Write(NumberedLines(1, 2000, "line "));
    const Outcome outcome =
        t.UnderFiu({"enable_random name=posix/io/rw/read,probability=0.3",
                    "enable_random name=posix/io/rw/read/reduce,probability=0.5"},
                   "polls 300");
    EXPECT_EQ(outcome.status, 0) << "a poll showed something else than the file";
    EXPECT_EQ(outcome.output, NumberedLines(1991, 2000, "line "));
}

constexpr decltype(statfs::f_type) kSmb2Magic = 0xFE534D42;
constexpr decltype(statfs::f_type) kExt4Magic = 0xEF53;

const std::string kLinkRefused =
    "на его месте стоит символическая ссылка, которую мог подложить другой пользователь, и "
    "программа по ней не переходит";

// The SMB client gives every file the owner of its mount options, and links there lead into
// each desktop's own files: on a share that says it is one, no link is followed, not even
// root's own; nor where the file system cannot be asked what it is. Once it says otherwise,
// the same link takes the post.
void LinkOnAnSmbShare(FaultsTest& t) {
    const std::string target = t.Dir() + "/elsewhere.txt";
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "says SMB" : "does not answer");
        t.Remove();
        t.WriteFile(target, "elsewhere\r\n");
        const testing::SystemCallsGuard calls;
        t.AtPost(
            [&] {
                t.Link(target.c_str());
                Posix().fstatfs = answers ? +[](int fd, struct statfs* system) {
                    const int result = ::fstatfs(fd, system);
                    system->f_type = kSmb2Magic;
                    return result;
                }
                                          : +[](int, struct statfs*) {
                                                errno = ESTALE;
                                                return -1;
                                            };
            },
            "Не удалось записать сообщение в файл " + t.Expected(kLinkRefused) +
                " Попросите администратора положить в папку сам файл вместо ссылки.",
            [&] { calls.Restore(); });
        EXPECT_EQ(t.ReadFile(target), "elsewhere\r\n" + MessageBlock(kTyped));
    }
}

// What the mount table says a mount is decides, not the kind its file system gives itself: a
// network client that says it is a local disk is still refused, and a local disk that says it
// is FUSE still posts. The client is bindfs with a network client's type, over the test's own
// folder.
void FileSystemSaysItIsAnotherKind(FaultsTest& t) {
    if (geteuid() != 0 || std::system("command -v bindfs >/dev/null") != 0) {
        GTEST_SKIP() << "needs root and bindfs to mount a FUSE file system";
    }
    const testing::SystemCallsGuard calls;
    t.AtPost(
        [&] {
            ASSERT_EQ(
                std::system(("bindfs -o subtype=smbnetfs " + t.Dir() + " " + t.Dir()).c_str()), 0);
            Posix().fstatfs = [](int fd, struct statfs* system) {
                const int result = ::fstatfs(fd, system);
                system->f_type = kExt4Magic;
                return result;
            };
        },
        "Не удалось записать сообщение в файл " +
            t.Expected("общая папка подключена через программу FUSE, которая не передаёт "
                       "блокировки файлов на сервер или о которой это неизвестно, и сообщения с "
                       "разных компьютеров могли бы затирать друг друга") +
            " Попросите администратора подключить общую папку средствами системы (mount -t cifs "
            "или mount -t nfs), без программ FUSE.",
        [&] {
            std::system(("umount " + t.Dir()).c_str());
            Posix().fstatfs = [](int fd, struct statfs* system) {
                const int result = ::fstatfs(fd, system);
                system->f_type = 0x65735546;  // FUSE's
                return result;
            };
        });
}

// Where the mount table cannot be read, a file system that says it is FUSE is refused, since
// nothing can be told of what it lies over; once the table answers, it shows a local disk.
void MountTableUnreadable(FaultsTest& t) {
    const testing::SystemCallsGuard calls;
    t.AtPost(
        [] {
            Posix().open = [](const char* path, int flags, mode_t mode) {
                if (std::string_view(path) == "/proc/self/mountinfo") {
                    errno = EACCES;
                    return -1;
                }
                return ::open(path, flags, mode);
            };
            Posix().fstatfs = [](int fd, struct statfs* system) {
                const int result = ::fstatfs(fd, system);
                system->f_type = 0x65735546;  // FUSE's
                return result;
            };
        },
        "Не удалось записать сообщение в файл " +
            t.Expected("общая папка подключена через программу FUSE, которая не передаёт "
                       "блокировки файлов на сервер или о которой это неизвестно, и сообщения с "
                       "разных компьютеров могли бы затирать друг друга") +
            " Попросите администратора подключить общую папку средствами системы (mount -t cifs "
            "или mount -t nfs), без программ FUSE.",
        [] {
            Posix().open = [](const char* path, int flags, mode_t mode) {
                return ::open(path, flags, mode);
            };
        });
}

// Another user's link, where nobody else may write the folder, to a file everyone may write is
// followed; but where the file's access list cannot be read, it may take away what the mode
// grants, and only the file's owner counts.
void LinkWhoseFileSaysNothingOfItsAccessList(FaultsTest& t) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a link to another user";
    }
    const std::string target = t.Dir() + "/elsewhere.txt";
    t.WriteFile(target, "elsewhere\r\n");
    chmod(target.c_str(), 0666);
    chmod(t.Dir().c_str(), 0755);
    const testing::SystemCallsGuard calls;
    t.AtPost(
        [&] {
            t.Link(target.c_str());
            ASSERT_EQ(lchown(t.File().c_str(), 65534, 65534), 0);
            Posix().getxattr = [](const char*, const char*, void*, size_t) -> ssize_t {
                errno = EIO;
                return -1;
            };
        },
        "Не удалось записать сообщение в файл " + t.Expected(kLinkRefused) +
            " Попросите администратора положить в папку сам файл вместо ссылки.",
        [&] { calls.Restore(); });
    EXPECT_EQ(t.ReadFile(target), "elsewhere\r\n" + MessageBlock(kTyped));
}

// A share whose server says "stale": at the open, the post is refused with the share's reason;
// at the look at the name under the lock, which the SMB client answers so where the name has
// come to lead to another file, the post opens the file at the name again and lands there once.
void StaleShareAtPost(FaultsTest& t) {
    const testing::SystemCallsGuard calls;
    t.AtPost(
        [] {
            Posix().open = [](const char*, int, mode_t) {
                errno = ESTALE;
                return -1;
            };
        },
        "Не удалось записать сообщение в файл " +
            t.Expected("файл на сетевом диске стал недоступен"),
        [&] { calls.Restore(); });
    static int looks;
    looks = 0;
    Posix().statx = [](int folder, const char* path, int flags, unsigned mask, struct statx* info) {
        if (++looks == 2) {  // the first look is the folder's, the second the name's
            errno = ESTALE;
            return -1;
        }
        return ::statx(folder, path, flags, mask, info);
    };
    const std::string before = t.Read();
    EXPECT_FALSE(AppendMessage(t.File(), "после"));
    calls.Restore();
    EXPECT_GT(looks, 2) << "the name was not looked at again";
    EXPECT_EQ(t.Read(), before + MessageBlock("после"));
}

const std::string kNotRegular = "это не обычный файл";

const Fault kFaults[] = {
    {"DeletedBetweenPolls", [](FaultsTest& t) { t.AtPoll([&] { t.Remove(); }); }},
    // Zero bytes empty the list but leave the panel, until a scroll or the next good poll.
    {"TruncatedToZeroBetweenPolls", [](FaultsTest& t) { t.AtPoll([&] { t.Write(""); }); }},
    {"ShrunkBetweenPolls",
     [](FaultsTest& t) {
         t.AtPoll([&] { t.Write(NumberedLines(1, 18, "line ")); }, PanelFromLine16("line ", 18));
     }},
    {"ReplacedBetweenPolls",
     [](FaultsTest& t) {
         t.AtPoll(
             [&] {
                 const std::string other = t.Dir() + "/other.txt";
                 t.WriteFile(other, NumberedLines(1, 40, "other "));
                 fs::rename(other, t.File());
             },
             PanelFromLine16("other ", 40));
     }},
    {"DirectoryAtPoll", [](FaultsTest& t) { t.AtPoll([&] { t.Directory(); }); }},
    {"FifoAtPoll", [](FaultsTest& t) { t.AtPoll([&] { t.Fifo(); }); }},
    {"LinkToDevZeroAtPoll", [](FaultsTest& t) { t.AtPoll([&] { t.Link("/dev/zero"); }); }},
    {"LinkToDevFullAtPoll", [](FaultsTest& t) { t.AtPoll([&] { t.Link("/dev/full"); }); }},
    {"InjectedReadFailuresAtPoll", InjectedReadFailures},

    {"DirectoryAtPost",
     [](FaultsTest& t) {
         t.AtPost(
             [&] { t.Directory(); },
             "Не удалось записать сообщение в файл " + t.Expected("на месте файла находится папка"),
             [&] {
                 t.Remove();
                 t.Good();
             });
     }},
    {"LinkToDevFullAtPost",
     [](FaultsTest& t) {
         t.AtPost([&] { t.Link("/dev/full"); },
                  "Не удалось записать сообщение в файл " + t.Expected(kNotRegular),
                  [&] {
                      t.Remove();
                      t.Good();
                  });
     }},
    {"UnwritableAtPost", UnwritableAtPost},
    {"DanglingLinkAtPost", DanglingLinkAtPost},
    {"CreatedAtPostByOneUserPostedByAnother", CreatedByOnePostedByAnother},
    {"FileSizeLimitAtPost", FileSizeLimit},
    {"FullDiskAtPost", FullDisk},
    {"InjectedWriteFailuresAtPost", InjectedWriteFailures},
    {"PosterKilledWhileHoldingTheLock", KilledWhileHoldingTheLock},
    {"LinkOnAnSmbShareAtPost", LinkOnAnSmbShare},
    {"FileSystemThatSaysItIsAnotherKindAtPost", FileSystemSaysItIsAnotherKind},
    {"StaleShareAtPost", StaleShareAtPost},
    {"MountTableUnreadableAtPost", MountTableUnreadable},
    {"LinkWhoseFileSaysNothingOfItsAccessListAtPost", LinkWhoseFileSaysNothingOfItsAccessList},
};

INSTANTIATE_TEST_SUITE_P(Files, FaultsTest, ::testing::ValuesIn(kFaults),
                         [](const auto& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace varno
