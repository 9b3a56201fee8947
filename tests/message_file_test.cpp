// The message file on real files: the block bytes, the whole read and its failures.
#include "message_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "posix_calls.h"
#include "temp_dir.h"

namespace varno {
namespace {

using testing::TempDirTest;
using Lines = std::vector<std::string>;

Lines AllLines(const LineList& list) {
    Lines lines;
    for (std::size_t k = 1; k <= list.Count(); ++k) {
        lines.emplace_back(list.Line(k));
    }
    return lines;
}

class MessageFileTest : public TempDirTest {};

TEST_F(MessageFileTest, PathIsTheFileBesideTheProgram) {
    EXPECT_EQ(MessagePath("/srv/chat"), "/srv/chat/Message.txt");
}

TEST_F(MessageFileTest, AppendWritesTheBlockByteForByte) {
    struct Case {
        std::string before;  // empty: no file at all
        std::string text;
        std::string after;
    };
    const Case cases[] = {
        {"x\r\n", "hi", "x\r\n\r\n\r\n___\r\n\r\nhi\r\n\r\n"},
        {"x\r\n", "a\r\nb", "x\r\n\r\n\r\n___\r\n\r\na\r\nb\r\n\r\n"},
        {"x\r\n", "a\nb", "x\r\n\r\n\r\n___\r\n\r\na\r\nb\r\n\r\n"},
        {"x\r\n", "a\rb", "x\r\n\r\n\r\n___\r\n\r\na\r\nb\r\n\r\n"},
        {"x\r\n", "end\n", "x\r\n\r\n\r\n___\r\n\r\nend\r\n\r\n\r\n"},
        {"x\r\n", "Привет", "x\r\n\r\n\r\n___\r\n\r\n\xCF\xF0\xE8\xE2\xE5\xF2\r\n\r\n"},
        {"x\r\n", "日本", "x\r\n\r\n\r\n___\r\n\r\n??\r\n\r\n"},
        {"", "hi", "\r\n\r\n___\r\n\r\nhi\r\n\r\n"},  // a missing file is created
    };
    for (const Case& c : cases) {
        std::filesystem::remove(File());
        if (!c.before.empty()) {
            Write(c.before);
        }
        EXPECT_FALSE(AppendMessage(File(), c.text));
        EXPECT_EQ(Read(), c.after) << c.text;
    }
}

TEST_F(MessageFileTest, PostedBlockReadsBackAsItsLines) {
    Write("x\r\n");
    ASSERT_FALSE(AppendMessage(File(), "hi"));
    LineList list;
    ASSERT_FALSE(ReadLines(File(), list));
    EXPECT_EQ(AllLines(list), (Lines{"x", "", "", "___", "", "hi", ""}));

    ASSERT_FALSE(AppendMessage(File(), "a\nb"));
    ASSERT_FALSE(ReadLines(File(), list));
    EXPECT_EQ(list.Count(), 7u + 7u);
    EXPECT_EQ(list.Line(12), "a");
    EXPECT_EQ(list.Line(13), "b");
}

TEST_F(MessageFileTest, ZeroBytesFailAndEmptyTheList) {
    Write("a\r\nb\r\n");
    LineList list;
    ASSERT_FALSE(ReadLines(File(), list));
    ASSERT_EQ(list.Count(), 2u);
    Write("");
    const auto failure = ReadLines(File(), list);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error.step, IoStep::Empty);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(Report(*failure), "Файл сообщений «" + File() + "» пуст.");
}

// Whatever stands where the file should be, a read that cannot open a regular file leaves
// the list as it was and never blocks.
TEST_F(MessageFileTest, FailedOpenLeavesTheListAlone) {
    const std::string path = File();
    const struct {
        const char* what;
        std::function<void()> make;
        IoStep step;
    } cases[] = {
        {"missing", [] {}, IoStep::Open},
        {"directory", [&] { std::filesystem::create_directory(path); }, IoStep::NotRegular},
        {"fifo", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }, IoStep::NotRegular},
        {"/dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", path); },
         IoStep::NotRegular},
        {"dangling link", [&] { std::filesystem::create_symlink(Dir() + "/gone", path); },
         IoStep::Open},
    };
    for (const auto& c : cases) {
        LineList list;
        Write("kept\r\n");
        ASSERT_FALSE(ReadLines(path, list));
        std::filesystem::remove(path);
        c.make();
        const auto failure = ReadLines(path, list);
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(failure->error.step, c.step) << c.what;
        EXPECT_EQ(AllLines(list), Lines{"kept"}) << c.what;
        EXPECT_NE(Report(*failure).find(path), std::string::npos);
        std::filesystem::remove_all(path);
    }
}

TEST_F(MessageFileTest, MissingFileIsReportedInRussianWithThePath) {
    LineList list;
    const auto failure = ReadLines(File(), list);
    ASSERT_TRUE(failure);
    EXPECT_EQ(Report(*failure),
              "Не удалось открыть файл сообщений «" + File() + "»: файл не найден.");
}

TEST_F(MessageFileTest, AppendRefusesAnythingButARegularFile) {
    const std::string path = File();
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"directory", [&] { std::filesystem::create_directory(path); }},
        {"fifo", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
        {"/dev/null", [&] { std::filesystem::create_symlink("/dev/null", path); }},
    };
    for (const auto& c : cases) {
        c.make();
        const auto failure = AppendMessage(path, "hi");
        ASSERT_TRUE(failure) << c.what;
        EXPECT_NE(Report(*failure).find("«" + path + "»"), std::string::npos) << Report(*failure);
        std::filesystem::remove_all(path);
    }
}

// A read that fails half-way keeps the lines read so far; the caller decides what it means.
TEST_F(MessageFileTest, ReadFailureKeepsWhatWasReadBefore) {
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
TEST_F(MessageFileTest, InterruptedAndShortWritesStillWriteTheWholeBlock) {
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

TEST_F(MessageFileTest, FailedSyncAndCloseAreReported) {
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

TEST_F(MessageFileTest, FileSizeLimitIsReportedNotFatal) {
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

TEST_F(MessageFileTest, LockHeldByAnotherCopyMakesThePostReportBusy) {
    Write("x\r\n");
    // Another open of the file holding the lock, as another copy would.
    const int other = open(File().c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(other, 0);
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = off_t{1} << 40;
    region.l_len = 1;
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &region), 0);

    const auto failure = AppendMessage(File(), "hi");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error.step, IoStep::Busy);
    EXPECT_EQ(Read(), "x\r\n");

    close(other);
    EXPECT_FALSE(AppendMessage(File(), "hi"));
}

}  // namespace
}  // namespace varno
