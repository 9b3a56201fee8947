// A post whose outcome the share left unknown: the board tells the user so, keeps the text, and
// finds out at a later look; a press in between never posts the message twice.
#include <gtest/gtest.h>

#include <string>

#include "file/message_board.h"
#include "file/message_file.h"
#include "system_call_hooks.h"
#include "temp_dir.h"

namespace varno {
namespace {

constexpr const char* kTyped = "back soon";  // ASCII, so that the panel shows the block as it is

class PendingPostTest : public testing::TempDirTest {
protected:
    // A post as over a share that stops answering once the block is sent: the sync fails, and
    // neither the take-back nor a look at the file gets through. The block stays in the file.
    PostOutcome PostIntoSilence(MessageBoard& board) {
        const testing::SystemCallsGuard calls;
        testing::FailSyncs();
        testing::FailCutBacks();
        testing::FailReadsAfter(0);
        const PostOutcome posted = board.PostMessageText(kTyped);
        EXPECT_EQ(posted.state, Appended::Unknown);
        EXPECT_TRUE(board.PostPending());
        // While the file still does not answer, a look tells nothing new, and a press with the
        // same text posts nothing.
        EXPECT_EQ(board.CheckPendingPost().state, Appended::Unknown);
        const PostOutcome again = board.PostMessageText(kTyped);
        EXPECT_EQ(again.state, Appended::Unknown);
        EXPECT_EQ(again.report, posted.report);
        return posted;
    }

    const std::string kStart = "x\r\n";
};

TEST_F(PendingPostTest, FoundLaterClearsTheBoxOnce) {
    Write(kStart);
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    const PostOutcome posted = PostIntoSilence(board);
    EXPECT_EQ(posted.report,
              "Пока не удалось узнать, сохранено ли сообщение в файле «" + File() +
                  "»: " + testing::kFailedCallReason +
                  ". Текст остался в поле ввода. Как только файл снова станет доступен, "
                  "программа проверит, сохранилось ли сообщение: если да, поле ввода "
                  "очистится, если нет, появится сообщение об ошибке.");
    EXPECT_EQ(board.View(), kStart) << "the panel waits for the outcome";

    const PostOutcome found = board.CheckPendingPost();
    EXPECT_EQ(found.state, Appended::InFile);
    EXPECT_FALSE(found.report);
    EXPECT_FALSE(board.PostPending());
    EXPECT_EQ(board.View(), kStart + MessageBlock(kTyped)) << "the panel goes to the bottom";
    EXPECT_EQ(Read(), kStart + MessageBlock(kTyped));
}

TEST_F(PendingPostTest, PressAfterTheShareAnsweredDoesNotPostTwice) {
    Write(kStart);
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    PostIntoSilence(board);
    const PostOutcome pressed = board.PostMessageText(kTyped);
    EXPECT_EQ(pressed.state, Appended::InFile);
    EXPECT_FALSE(board.PostPending());
    EXPECT_EQ(Read(), kStart + MessageBlock(kTyped));
    // Another text is a new post.
    EXPECT_EQ(board.PostMessageText("ещё").state, Appended::InFile);
    EXPECT_EQ(Read(), kStart + MessageBlock(kTyped) + MessageBlock("ещё"));
}

TEST_F(PendingPostTest, NotThereWhenTheShareAnsweredIsReportedAndPostedAgainOnAPress) {
    Write(kStart);
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    PostIntoSilence(board);
    Write(kStart);  // the server lost the write it had not confirmed
    const PostOutcome missing = board.CheckPendingPost();
    EXPECT_EQ(missing.state, Appended::NotInFile);
    EXPECT_EQ(missing.report, "Не удалось сохранить сообщение в файле «" + File() +
                                  "»: " + testing::kFailedCallReason + ".");
    EXPECT_FALSE(board.PostPending());
    EXPECT_EQ(board.PostMessageText(kTyped).state, Appended::InFile);
    EXPECT_EQ(Read(), kStart + MessageBlock(kTyped));
}

}  // namespace
}  // namespace varno
