// The start-up, poll and post cycles on real files, with the failure policy of each.
#include "message_board.h"

#include <filesystem>

#include "line_list_fixture.h"
#include "message_file.h"
#include "message_view.h"
#include "temp_dir.h"

namespace varno {
namespace {

using testing::PanelOf;
using testing::PathOf;

class MessageBoardTest : public testing::TempDirTest {
protected:
    void WriteNumbered(std::size_t count) {
        std::string bytes;
        for (std::size_t i = 1; i <= count; ++i) {
            bytes += std::to_string(i) + "\r\n";
        }
        Write(bytes);
    }
};

TEST_F(MessageBoardTest, StartUpOpensAtTheBottom) {
    WriteNumbered(25);
    MessageBoard board(Dir());
    EXPECT_FALSE(board.StartUp());
    EXPECT_EQ(board.intHintDir, 1);
    EXPECT_EQ(board.intTop, 15);
    EXPECT_EQ(board.strView, PanelOf(16, 25));

    Write("x\r\n");
    MessageBoard single(Dir());
    EXPECT_FALSE(single.StartUp());
    EXPECT_EQ(single.intTop, 0);
    EXPECT_EQ(single.strView, "x\r\n");
}

TEST_F(MessageBoardTest, StartUpWithALongFileHasABottom) {
    WriteNumbered(40'000);
    MessageBoard board(Dir());
    EXPECT_FALSE(board.StartUp());
    EXPECT_EQ(board.intTop, 39'990);
    EXPECT_EQ(board.strView, PanelOf(39'991, 40'000));
    board.ScrollDown();
    EXPECT_EQ(board.intTop, 39'990);
}

TEST_F(MessageBoardTest, StartUpFailuresAreReported) {
    const struct {
        const char* what;
        std::function<void()> make;
        std::string report;
    } cases[] = {
        {"missing", [] {}, "Не удалось открыть файл сообщений «" + File() + "»: файл не найден."},
        {"empty", [&] { Write(""); }, "Файл сообщений «" + File() + "» пуст."},
        {"directory", [&] { std::filesystem::create_directory(PathOf(File())); },
         "Не удалось открыть файл сообщений «" + File() + "»: это не обычный файл."},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(PathOf(File()));
        c.make();
        MessageBoard board(Dir());
        EXPECT_EQ(board.StartUp(), c.report) << c.what;
        EXPECT_EQ(board.strView, "") << c.what;
    }
}

// Where the system cannot say where the program lies, there is no file to look for: the
// root of the disk is not the program's folder.
TEST_F(MessageBoardTest, UnknownProgramDirectoryIsAStartUpFailure) {
    const std::string report =
        "Не удалось узнать, в какой папке лежит программа, и найти рядом с ней файл "
        "сообщений Message.txt.";
    MessageBoard board("");
    EXPECT_EQ(board.StartUp(), report);
    EXPECT_EQ(board.strView, "");
    std::string box = "hi";
    EXPECT_EQ(board.PostMessageText(box), report);
    EXPECT_EQ(box, "hi");
}

TEST_F(MessageBoardTest, PollShowsNewLinesWithoutMovingTheView) {
    WriteNumbered(25);
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    ASSERT_FALSE(AppendMessage(File(), "hi"));  // another copy posts
    board.PollFile();
    EXPECT_EQ(board.intTop, 15);
    EXPECT_EQ(board.colLines.Count(), 31u);
    EXPECT_EQ(board.strView, PanelOf(16, 25) + "\r\n");  // the block's first, empty line
}

TEST_F(MessageBoardTest, FailedPollChangesNothingAndTheNextOneRecovers) {
    WriteNumbered(25);
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    const std::string panel = board.strView;

    std::filesystem::remove(PathOf(File()));
    board.PollFile();
    EXPECT_EQ(board.colLines.Count(), 25u);
    EXPECT_EQ(board.strView, panel);

    std::filesystem::create_directory(PathOf(File()));
    board.PollFile();
    EXPECT_EQ(board.colLines.Count(), 25u);
    std::filesystem::remove(PathOf(File()));

    // Zero bytes empty the list but leave the panel; the next scroll shows the empty list.
    Write("");
    board.PollFile();
    EXPECT_EQ(board.colLines.Count(), 0u);
    EXPECT_EQ(board.strView, panel);
    EXPECT_EQ(board.intTop, 15);
    board.ScrollUp();
    EXPECT_EQ(board.strView, "");

    WriteNumbered(25);
    board.PollFile();
    EXPECT_EQ(board.strView, PanelOf(15, 25));
}

TEST_F(MessageBoardTest, PollAfterTheFileShrankShowsWhatIsLeft) {
    WriteNumbered(25);
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    WriteNumbered(16);
    board.PollFile();
    EXPECT_EQ(board.strView, "16\r\n");
    WriteNumbered(15);
    board.PollFile();
    EXPECT_EQ(board.strView, "");
    board.ScrollUp();
    EXPECT_EQ(board.strView, "15\r\n");
}

TEST_F(MessageBoardTest, PostAppendsJumpsToTheBottomAndClearsTheBox) {
    Write("p\r\nq\r\nr\r\ns\r\n");
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    std::string box = "hi";
    EXPECT_FALSE(board.PostMessageText(box));
    EXPECT_EQ(box, "");
    EXPECT_EQ(board.strView, "p\r\nq\r\nr\r\ns\r\n\r\n\r\n___\r\n\r\nhi\r\n\r\n");
    EXPECT_EQ(board.intTop, 0);

    std::string more = "Привет\nвсем";
    EXPECT_FALSE(board.PostMessageText(more));
    EXPECT_EQ(board.intTop, BottomTop(board.colLines.Count()));
    EXPECT_TRUE(board.strView.ends_with("\r\nПривет\r\nвсем\r\n\r\n")) << board.strView;
}

TEST_F(MessageBoardTest, EmptyTextIsRefusedWithoutTouchingTheFile) {
    Write("x\r\n");
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    std::filesystem::remove(PathOf(File()));  // so that any access at all would show
    std::string box;
    EXPECT_FALSE(board.PostMessageText(box));
    EXPECT_FALSE(std::filesystem::exists(PathOf(File())));
    EXPECT_EQ(board.strView, "x\r\n");

    Write("x\r\n");
    std::string spaces = "  ";
    EXPECT_FALSE(board.PostMessageText(spaces));
    EXPECT_EQ(Read(), "x\r\n\r\n\r\n___\r\n\r\n  \r\n\r\n");
}

TEST_F(MessageBoardTest, FailedAppendKeepsTheTypedTextAndThePanel) {
    WriteNumbered(25);
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    board.ScrollUp();
    const std::string panel = board.strView;
    std::filesystem::remove(PathOf(File()));
    std::filesystem::create_directory(PathOf(File()));

    std::string box = "не потеряй меня";
    const auto report = board.PostMessageText(box);
    EXPECT_EQ(report, "Не удалось записать сообщение в файл «" + File() +
                          "»: на месте файла находится папка.");
    EXPECT_EQ(box, "не потеряй меня");
    EXPECT_EQ(board.strView, panel);
    EXPECT_EQ(board.intTop, 14);

    // The program goes on: once the file is back, the same text posts.
    std::filesystem::remove(PathOf(File()));
    WriteNumbered(25);
    EXPECT_FALSE(board.PostMessageText(box));
    EXPECT_EQ(box, "");
    EXPECT_EQ(board.colLines.Count(), 31u);
}

TEST_F(MessageBoardTest, FailedReloadAfterAGoodAppendClearsTheBox) {
    WriteNumbered(25);
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    // A file too large to read: the append goes through, the reload cannot.
    { std::filesystem::resize_file(PathOf(File()), kLargestReadableFile + 1); }
    std::string box = "hi";
    const auto report = board.PostMessageText(box);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->rfind("Сообщение отправлено, но список сообщений не обновлён.", 0), 0u)
        << *report;
    EXPECT_EQ(box, "");
    EXPECT_EQ(std::filesystem::file_size(PathOf(File())),
              kLargestReadableFile + 1 + MessageBlock("hi").size());
}

}  // namespace
}  // namespace varno
