// The watch over this copy's recent posts, on real files: a block that another copy's late write
// came to stand over is appended again once; an edit, a rotation or time leaves the file alone.
#include "recent_posts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "file_io.h"
#include "message_board.h"
#include "message_file.h"
#include "temp_dir.h"

namespace varno {
namespace {

using std::chrono::seconds;

class RecentPostsTest : public testing::TempDirTest {
protected:
    // Writes `bytes` at `offset` with plain file calls, as a late write from another machine
    // lands: at the end that machine asked for before the server went away.
    void WriteAt(std::uint64_t offset, const std::string& bytes) const {
        std::fstream out(testing::PathOf(File()), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(offset));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Our post into a file of one line, watched from `now` on.
    WrittenBlock Posted(RecentPosts& watch, RecentPosts::TimePoint now) const {
        Write("x\r\n");
        AppendOutcome posted = AppendMessageBlock(File(), "ours");
        EXPECT_EQ(posted.state, Appended::InFile);
        watch.Remember(*posted.block, now, std::nullopt);
        return *posted.block;
    }

    // The file's stamp as a poll sees it now; and one that moved, as a write within the
    // file clock's tick may not show it here.
    std::optional<FileStamp> StampNow() const { return ReadableFile(File()).Stamp(); }
    static std::optional<FileStamp> Moved(std::optional<FileStamp> stamp) {
        ++stamp->changed;
        return stamp;
    }

    const std::string ours_ = MessageBlock("ours");
    const std::string theirs_ = MessageBlock("late!");  // as long as ours and longer
    const RecentPosts::TimePoint start_{std::chrono::hours(1)};
};

TEST_F(RecentPostsTest, BlockWrittenOverIsAppendedAgainOnce) {
    for (const std::string& over : {MessageBlock("late"), MessageBlock("later than ours")}) {
        RecentPosts watch;
        Posted(watch, start_);
        const std::optional<FileStamp> posted = StampNow();
        EXPECT_FALSE(watch.LookAfter(start_ + seconds(1), posted));
        WriteAt(3, over);
        const std::string written = Read();
        // Only after the stamp moved: a file that stands costs nothing.
        EXPECT_FALSE(watch.LookAfter(start_ + seconds(4), posted));
        EXPECT_EQ(Read(), written);
        EXPECT_TRUE(watch.LookAfter(start_ + seconds(5), Moved(posted)));
        EXPECT_EQ(Read(), written + ours_);
        // The one appended again is the one watched now: found, it is left alone.
        EXPECT_FALSE(watch.LookAfter(start_ + seconds(8), StampNow()));
        EXPECT_EQ(Read(), written + ours_);
    }
}

// A server's own copy that posts on while a client's write waits for the server: the first of
// its posts is the one written over, with many of its own after it.
TEST_F(RecentPostsTest, FirstOfManyPostsWrittenOverIsPutBack) {
    RecentPosts watch;
    Posted(watch, start_);
    for (int n = 0; n < 100; ++n) {
        AppendOutcome more = AppendMessageBlock(File(), "more " + std::to_string(n));
        watch.Remember(*more.block, start_, std::nullopt);
    }
    WriteAt(3, theirs_);
    const std::string written = Read();
    EXPECT_TRUE(watch.LookAfter(start_ + seconds(60), StampNow()));
    EXPECT_EQ(Read(), written + ours_);
}

TEST_F(RecentPostsTest, NothingIsAppendedWhereTheBlockStaysOrWasChangedOnPurpose) {
    const std::string archive = Dir() + "/Message.2024.txt";
    const struct {
        const char* what;
        std::function<void()> change;
        seconds after;
    } cases[] = {
        {"still in place, more posts after it", [&] { WriteAt(3 + ours_.size(), theirs_); },
         seconds(3)},
        {"moved on by an edit before it", [&] { Write("xy\r\n" + ours_); }, seconds(3)},
        {"the file put in an archive and a new one made",
         [&] {
             std::filesystem::rename(testing::PathOf(File()), testing::PathOf(archive));
             Write("x\r\n" + theirs_);  // another block where ours stood, in another file
         },
         seconds(3)},
        {"emptied", [&] { Write("x\r\n"); }, seconds(3)},
        {"its bytes edited in place", [&] { WriteAt(3, std::string(ours_.size(), '.')); },
         seconds(3)},
        {"written over after five minutes", [&] { WriteAt(3, theirs_); }, seconds(301)},
    };
    for (const auto& c : cases) {
        RecentPosts watch;
        Posted(watch, start_);
        c.change();
        const std::string changed = Read();
        EXPECT_FALSE(watch.LookAfter(start_ + c.after, StampNow())) << c.what;
        EXPECT_EQ(Read(), changed) << c.what;
        std::filesystem::remove(testing::PathOf(archive));
    }
}

// The same through the board: its own post written over comes back at its polls, and shows.
TEST_F(RecentPostsTest, BoardPutsItsOwnPostBackAndShowsIt) {
    Write("x\r\n");
    auto now = start_;
    MessageBoard board(Dir(), [&] { return now; });
    ASSERT_FALSE(board.StartUp());
    ASSERT_EQ(board.PostMessageText("ours").state, Appended::InFile);
    WriteAt(3, theirs_);
    now += seconds(3);
    EXPECT_TRUE(board.PollFile());
    EXPECT_EQ(Read(), "x\r\n" + theirs_ + ours_);
    ASSERT_EQ(board.Lines().Count(), 13u);
    EXPECT_EQ(board.Lines().Line(12), "ours");
}

}  // namespace
}  // namespace varno
