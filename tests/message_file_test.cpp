// The message file on real files: the block bytes, the whole read, and the failures of each.
#include "message_file.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "line_list_fixture.h"
#include "lock_held_elsewhere.h"
#include "system_call_hooks.h"
#include "temp_dir.h"

namespace varno {
namespace {

using testing::AllLines;
using testing::Lines;
using testing::PathOf;
using testing::TempDirTest;

class MessageFileTest : public TempDirTest {};

TEST_F(MessageFileTest, PathIsTheFileBesideTheProgram) {
#if defined(_WIN32)
    EXPECT_EQ(MessagePath("\\\\server\\chat"), "\\\\server\\chat\\Message.txt");
#else
    EXPECT_EQ(MessagePath("/srv/chat"), "/srv/chat/Message.txt");
#endif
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
        std::filesystem::remove(PathOf(File()));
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
    EXPECT_EQ(*failure, (Failure{Operation::Read, FailureKind::Empty}));
    EXPECT_EQ(list.Count(), 0u);
}

// A read that fails half-way leaves the lines as the last good read left them, whether it read
// the whole file or only what was appended. Only where it had already found the held bytes
// to differ from the file's, and so overwritten them, is what it read all that is left.
TEST_F(MessageFileTest, ReadFailureLeavesTheLinesOfTheLastGoodRead) {
    const struct {
        const char* what;
        std::string held;  // what a good read saw first; empty: nothing was read yet
        std::string now;
        std::size_t readable;  // the bytes the reads get before they fail
        Lines lines;
    } cases[] = {
        {"first read", "", "one\r\ntwo\r\nthree\r\n", 10, {}},
        {"append", "one\r\ntwo\r\n", "one\r\ntwo\r\nthree\r\n", 10 + 3, {"one", "two"}},
        {"rewrite", "one\r\ntwo\r\n", "uno\r\ndo\r\n", 6, {"uno", "d"}},
    };
    for (const auto& c : cases) {
        const testing::SystemCallsGuard calls;
        LineList list;
        IncrementalReader reader;
        if (!c.held.empty()) {
            Write(c.held);
            ASSERT_FALSE(ReadLines(File(), list, reader));
        }
        Write(c.now);
        testing::FailReadsAfter(c.readable);
        const auto failure = ReadLines(File(), list, reader);
        calls.Restore();
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(*failure,
                  (Failure{Operation::Read, FailureKind::System, testing::kFailedCallCode}));
        EXPECT_EQ(AllLines(list), c.lines) << c.what;
        EXPECT_EQ(Report(*failure, File()), "Не удалось прочитать файл сообщений «" + File() +
                                                "»: " + testing::kFailedCallReason + ".");
        // The next read that goes through sees the file as it is.
        ASSERT_FALSE(ReadLines(File(), list, reader));
        EXPECT_EQ(AllLines(list), AllLines(testing::ListOf(c.now))) << c.what;
    }
}

// A post whose block is written but not saved, or whose file another copy holds locked: the
// report says which, and a block reported as not saved is taken back, since the user posts it
// again and it would be doubled. A read goes on meanwhile, and once the failure is gone the
// same post lands.
TEST_F(MessageFileTest, FailedSyncCloseAndBusyLockAreReported) {
    const std::string path = File();
    const std::string block = MessageBlock("hi");
    const std::string notSaved = "Не удалось сохранить сообщение в файле «" + path +
                                 "»: " + testing::kFailedCallReason + ".";
    std::optional<testing::LockHeldElsewhere> otherCopy;
    const struct {
        const char* what;
        std::function<void()> putIn;
        Operation operation;
        FailureKind kind;
        std::string report;
        std::string kept;  // what of the block stays after the file's one line
    } cases[] = {
        {"sync", testing::FailSyncs, Operation::Sync, FailureKind::System, notSaved, ""},
        // The block was written whole before the close.
        {"close", testing::FailCloses, Operation::Close, FailureKind::System, notSaved, block},
        {"lock held by another copy",
         [&] {
             otherCopy.emplace(path);
             ASSERT_TRUE(otherCopy->Held());
         },
         Operation::Lock, FailureKind::Busy,
         "Не удалось записать сообщение в файл «" + path +
             "»: файл занят другой копией программы. Попробуйте ещё раз.",
         ""},
    };
    for (const auto& c : cases) {
        Write("x\r\n");
        const testing::SystemCallsGuard calls;
        c.putIn();
        const auto failure = AppendMessage(path, "hi");
        LineList list;
        const auto read = ReadLines(path, list);
        calls.Restore();
        otherCopy.reset();
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(failure->operation, c.operation) << c.what;
        EXPECT_EQ(failure->kind, c.kind) << c.what;
        EXPECT_EQ(Report(*failure, path), c.report) << c.what;
        EXPECT_EQ(Read(), "x\r\n" + c.kept) << c.what;
        EXPECT_FALSE(read) << c.what;
        EXPECT_FALSE(AppendMessage(path, "hi")) << c.what;
        EXPECT_EQ(Read(), "x\r\n" + c.kept + block) << c.what;
    }
}

// Whatever stands where the file should be, a read that cannot open a regular file leaves
// the list as it was and never blocks. The report of each is start-up's to check.
TEST_F(MessageFileTest, FailedOpenLeavesTheListAlone) {
    const std::string path = File();
    const struct {
        const char* what;
        std::function<void()> make;
        FailureKind kind;
    } cases[] = {
        {"missing", [] {}, FailureKind::System},
        {"directory", [&] { std::filesystem::create_directory(PathOf(path)); },
         FailureKind::NotRegular},
#if !defined(_WIN32)
        {"fifo", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }, FailureKind::NotRegular},
        {"/dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", path); },
         FailureKind::NotRegular},
        {"dangling link", [&] { std::filesystem::create_symlink(Dir() + "/gone", path); },
         FailureKind::System},
#endif
    };
    for (const auto& c : cases) {
        LineList list;
        Write("kept\r\n");
        ASSERT_FALSE(ReadLines(path, list));
        std::filesystem::remove(PathOf(path));
        c.make();
        const auto failure = ReadLines(path, list);
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(failure->operation, Operation::OpenToRead) << c.what;
        EXPECT_EQ(failure->kind, c.kind) << c.what;
        EXPECT_EQ(AllLines(list), Lines{"kept"}) << c.what;
        std::filesystem::remove_all(PathOf(path));
    }
}

// Shared folders are often named in Russian; on Windows that takes the system's wide names.
TEST_F(MessageFileTest, WorksInAFolderWithACyrillicName) {
    const std::string folder = testing::Utf8Of(PathOf(Dir()) / PathOf("Общий чат"));
    std::filesystem::create_directory(PathOf(folder));
    const std::string path = MessagePath(folder);
    WriteFile(path, "\xCF\xF0\xE8\xE2\xE5\xF2\r\n");
    LineList list;
    ASSERT_FALSE(ReadLines(path, list));
    EXPECT_EQ(AllLines(list), Lines{"\xCF\xF0\xE8\xE2\xE5\xF2"});
    ASSERT_FALSE(AppendMessage(path, "hi"));
    EXPECT_EQ(ReadFile(path), "\xCF\xF0\xE8\xE2\xE5\xF2\r\n" + MessageBlock("hi"));

    const std::string missing = MessagePath(testing::Utf8Of(PathOf(Dir()) / PathOf("Нет такой")));
    const auto failure = ReadLines(missing, list);
    ASSERT_TRUE(failure);
    EXPECT_NE(Report(*failure, missing).find("«" + missing + "»"), std::string::npos);
}

// A shared folder's name is anyone's choice; whatever it holds reaches the report unchanged.
TEST_F(MessageFileTest, ReportShowsThePathAsItIs) {
    const std::string path = "/srv/{reason} и {file}/Message.txt";
    EXPECT_TRUE(Report(Failure{Operation::Read, FailureKind::Empty}, path)
                    .starts_with("Файл сообщений «/srv/{reason} и {file}/Message.txt» пуст. "));
}

TEST_F(MessageFileTest, AppendRefusesAnythingButARegularFile) {
    const std::string path = File();
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"directory", [&] { std::filesystem::create_directory(PathOf(path)); }},
#if !defined(_WIN32)
        {"fifo", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
        {"/dev/null", [&] { std::filesystem::create_symlink("/dev/null", path); }},
#endif
    };
    for (const auto& c : cases) {
        c.make();
        const auto failure = AppendMessage(path, "hi");
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(failure->operation, Operation::OpenToAppend) << c.what;
        EXPECT_NE(Report(*failure, path).find("«" + path + "»"), std::string::npos)
            << Report(*failure, path);
        std::filesystem::remove_all(PathOf(path));
    }
}

}  // namespace
}  // namespace varno
