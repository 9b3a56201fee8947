// The message file on real files: the block bytes, the whole read, and the failures of each.
#include "file/message_file.h"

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
// to differ from the file's, and so overwritten them, is what it read all that is left. A seek
// that fails, before anything is read, leaves them too.
TEST_F(MessageFileTest, ReadFailureLeavesTheLinesOfTheLastGoodRead) {
    constexpr std::size_t kSeekFails = ~std::size_t{0};
    const struct {
        const char* what;
        std::string held;  // what a good read saw first; empty: nothing was read yet
        std::string now;
        std::size_t readable;  // the bytes the reads get before they fail, or kSeekFails
        Lines lines;
    } cases[] = {
        {"first read", "", "one\r\ntwo\r\nthree\r\n", 10, {}},
        {"append", "one\r\ntwo\r\n", "one\r\ntwo\r\nthree\r\n", 10 + 3, {"one", "two"}},
        {"rewrite", "one\r\ntwo\r\n", "uno\r\ndo\r\n", 6, {"uno", "d"}},
        {"append, the seek failing",
         "one\r\ntwo\r\n",
         "one\r\ntwo\r\nthree\r\n",
         kSeekFails,
         {"one", "two"}},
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
        if (c.readable == kSeekFails) {
            testing::FailSeeks();
        } else {
            testing::FailReadsAfter(c.readable);
        }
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

// A post whose steps fail: it is reported as in the file exactly where its block is there once
// and whole, as failed exactly where nothing of it is, and as not known yet where the file
// could not be asked; a later look then tells. A block reported as not saved is taken back,
// since the user posts it again and it would be doubled. A read goes on meanwhile, and once
// the failure is gone the same post lands.
TEST_F(MessageFileTest, PostIsReportedAsTheFileHoldsIt) {
    const std::string path = File();
    const std::string block = MessageBlock("hi");
    const std::string reason = std::string(": ") + testing::kFailedCallReason + ".";
    const std::string notSaved = "Не удалось сохранить сообщение в файле «" + path + "»" + reason;
#if defined(_WIN32)
    constexpr int kBusyCode = ERROR_LOCK_VIOLATION;
#else
    constexpr int kBusyCode = EAGAIN;
#endif
    std::optional<testing::LockHeldElsewhere> otherCopy;
    const struct {
        const char* what;
        std::function<void()> putIn;
        Appended state;
        std::optional<Failure> failure;
        std::string report;  // empty where the block is in
        std::string kept;    // what of the block stays after the file's one line
        Appended later;      // what a look at the file says once the failure is gone
    } cases[] = {
        {"sync", testing::FailSyncs, Appended::NotInFile,
         Failure{Operation::Sync, FailureKind::System, testing::kFailedCallCode}, notSaved, "",
         Appended::NotInFile},
        // The block was made durable before the close, and stays in.
        {"close", testing::FailCloses, Appended::InFile, std::nullopt, "", block, Appended::InFile},
        {"sync, and the take-back",
         [] {
             testing::FailSyncs();
             testing::FailCutBacks();
         },
         Appended::InFile, std::nullopt, "", block, Appended::InFile},
        // Without the end, an append on a share could land over another copy's block.
        {"the end of the file", testing::FailEndQueries, Appended::NotInFile,
         Failure{Operation::Write, FailureKind::System, testing::kFailedCallCode},
         "Не удалось записать сообщение в файл «" + path + "»" + reason, "", Appended::NotInFile},
        {"the open", testing::FailOpens, Appended::NotInFile,
         Failure{Operation::OpenToAppend, FailureKind::System, testing::kFailedCallCode},
         "Не удалось записать сообщение в файл «" + path + "»" + reason, "", Appended::NotInFile},
        // As a share that stops answering once the block is sent.
        {"sync, the take-back and the look after it",
         [] {
             testing::FailSyncs();
             testing::FailCutBacks();
             testing::FailReadsAfter(0);
         },
         Appended::Unknown, Failure{Operation::Sync, FailureKind::System, testing::kFailedCallCode},
         notSaved, block, Appended::InFile},
        {"lock held by another copy",
         [&] {
             otherCopy.emplace(path);
             ASSERT_TRUE(otherCopy->Held());
         },
         Appended::NotInFile, Failure{Operation::Lock, FailureKind::HeldStill, kBusyCode},
         "Не удалось записать сообщение в файл «" + path +
             "»: файл занят другим компьютером, который, возможно, потерял связь с сервером. "
             "Сообщения снова будут записываться, как только сервер освободит файл; текст "
             "остался в поле ввода.",
         "", Appended::NotInFile},
    };
    for (const auto& c : cases) {
        Write("x\r\n");
        const testing::SystemCallsGuard calls;
        c.putIn();
        const AppendOutcome outcome = AppendMessageBlock(path, "hi");
        calls.Restore();
        LineList list;
        EXPECT_FALSE(ReadLines(path, list)) << c.what;
        otherCopy.reset();
        EXPECT_EQ(outcome.state, c.state) << c.what;
        EXPECT_EQ(outcome.failure, c.failure) << c.what;
        if (outcome.failure) {
            EXPECT_EQ(Report(*outcome.failure, path), c.report) << c.what;
        }
        EXPECT_EQ(Read(), "x\r\n" + c.kept) << c.what;
        // Where the block went is told wherever it may be there.
        ASSERT_EQ(outcome.block.has_value(), c.state != Appended::NotInFile) << c.what;
        if (outcome.block) {
            EXPECT_EQ(outcome.block->offset, 3u) << c.what;
            EXPECT_EQ(outcome.block->bytes, block) << c.what;
            EXPECT_EQ(LookForBlock(*outcome.block).state, c.later) << c.what;
        }
        if (c.later == Appended::NotInFile) {
            EXPECT_FALSE(AppendMessage(path, "hi")) << c.what;
            EXPECT_EQ(Read(), "x\r\n" + c.kept + block) << c.what;
        }
    }
}

// The look at a block whose outcome was unknown: there whole at its place, or not, whatever
// came to stand around or over it; unknown only while the file does not answer.
TEST_F(MessageFileTest, LookForBlockFindsItOnlyWholeAtItsPlace) {
    const std::string block = MessageBlock("hi");
    const std::string other = MessageBlock("other");
    const struct {
        const char* what;
        std::string file;  // empty: no file at all
        Appended state;
    } cases[] = {
        {"there", "x\r\n" + block, Appended::InFile},
        {"there, with more after it", "x\r\n" + block + other, Appended::InFile},
        {"never written", "x\r\n", Appended::NotInFile},
        {"torn", "x\r\n" + block.substr(0, 7), Appended::NotInFile},
        {"another block over it", "x\r\n" + other, Appended::NotInFile},
        {"moved on by an edit before it", "xy\r\n" + block, Appended::NotInFile},
        {"the file gone", "", Appended::NotInFile},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(PathOf(File()));
        if (!c.file.empty()) {
            Write(c.file);
        }
        const AppendOutcome found = LookForBlock(WrittenBlock{File(), FileStamp{}, 3, block});
        EXPECT_EQ(found.state, c.state) << c.what;
    }
    Write("x\r\n" + block);
    const struct {
        void (*putIn)();
        Operation operation;
    } unanswered[] = {{testing::FailOpens, Operation::OpenToRead},
                      {[] { testing::FailReadsAfter(0); }, Operation::Read}};
    for (const auto& c : unanswered) {
        const testing::SystemCallsGuard calls;
        c.putIn();
        const AppendOutcome found = LookForBlock(WrittenBlock{File(), FileStamp{}, 3, block});
        calls.Restore();
        EXPECT_EQ(found.state, Appended::Unknown);
        EXPECT_EQ(found.failure,
                  (Failure{c.operation, FailureKind::System, testing::kFailedCallCode}));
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
