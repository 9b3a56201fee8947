// The watch over a copy's recent posts, on real files with several copies polling: whatever a
// late write covers is appended again once, whatever its length; whatever an editor does to the
// file stays done.
#include "file/recent_posts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file/cp1251.h"
#include "file/message_board.h"
#include "file/message_file.h"
#include "system/file_io.h"
#include "temp_dir.h"

namespace varno {
namespace {

using std::chrono::milliseconds;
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

    // `count` copies on the file, all started up, on one clock.
    void StartCopies(int count) {
        for (int n = 0; n < count; ++n) {
            copies_.push_back(std::make_unique<MessageBoard>(Dir(), [this] { return now_; }));
            ASSERT_FALSE(copies_.back()->StartUp());
        }
    }
    MessageBoard& Copy(int n) { return *copies_[static_cast<std::size_t>(n)]; }
    void Post(int copy, const std::string& text) {
        ASSERT_EQ(Copy(copy).PostMessageText(text).state, Appended::InFile) << text;
    }
    // Every copy polls once a tick for `span`, as the windows do.
    void PollFor(milliseconds span) {
        for (const auto until = now_ + span; now_ < until; now_ += milliseconds(100)) {
            for (const auto& copy : copies_) {
                copy->PollFile();
            }
        }
    }

    std::vector<std::unique_ptr<MessageBoard>> copies_;
    RecentPosts::TimePoint now_{std::chrono::hours(1)};
};

// A late write of any length over a copy's posts, while another copy with a post of its own
// polls too: each post it covers, whole or in part, is in the file once afterwards, appended
// after the late block and whatever it left; one it did not reach stays where it is, once.
// Texts that stand elsewhere in the file too change nothing.
TEST_F(RecentPostsTest, PostsALateWriteCoversAreAppendedAgainOnce) {
    const struct {
        const char* what;
        std::vector<std::string> posts;  // the server's copy's, one after the other
        std::size_t over;                // which of them the late block begins at
        std::string late;
        std::vector<std::size_t> putBack;
    } cases[] = {
        {"as long as the post", {"server 3", "server 4"}, 0, "guesta 1", {0}},
        {"shorter: the post's tail left", {"server 3", "server 4"}, 0, "ga 1", {0}},
        {"longer: the next post's head torn",
         {"server 3", "server 4"},
         0,
         "guesta 1, the late one",
         {0, 1}},
        {"longer than both, past the end",
         {"server 3", "server 4"},
         0,
         "guesta 1, a late block longer than both posts together",
         {0, 1}},
        {"longer: ending two bytes into a third, the same bytes",
         {"server 1", "server 2", "server 3"},
         0,
         std::string(33, 'z'),
         {0, 1}},
        {"over the later post only", {"server 3", "server 4"}, 1, "guesta 1 and more", {1}},
        {"the same text as this copy's post before it", {"ok", "ok"}, 1, "+1", {1}},
        {"Cyrillic, shorter", {"Привет всем", "server 4"}, 0, "да", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        copies_.clear();
        Write("x\r\n");
        StartCopies(2);
        Post(1, "ok");  // another copy's post of the same text, before the late block
        std::vector<std::uint64_t> at;
        for (const std::string& text : c.posts) {
            at.push_back(std::filesystem::file_size(testing::PathOf(File())));
            Post(0, text);
        }
        PollFor(seconds(3));
        WriteAt(at[c.over], MessageBlock(c.late));
        const std::string written = Read();
        PollFor(seconds(10));
        std::string expected = written;
        for (const std::size_t each : c.putBack) {
            expected += MessageBlock(c.posts[each]);
        }
        EXPECT_EQ(Read(), expected);
        // And no more: neither the put-back nor the late block is a reason for another.
        PollFor(RecentPosts::kWatchedFor);
        EXPECT_EQ(Read(), expected);
    }
}

// Only after the file's stamp moved, and only within the watch: a file that stands costs one
// look, and a write over a post older than the client's reconnect is no late write of one.
TEST_F(RecentPostsTest, LooksOnlyAfterAChangeAndWithinTheWatch) {
    Write("x\r\n");
    RecentPosts watch;
    const auto start = RecentPosts::TimePoint(std::chrono::hours(1));
    const AppendOutcome posted = AppendMessageBlock(File(), "ours");
    ASSERT_EQ(posted.state, Appended::InFile);
    const std::optional<FileStamp> stamp = ReadableFile(File()).Stamp();
    watch.Remember(*posted.block, start, stamp);
    EXPECT_FALSE(watch.LookAfter(start + seconds(3), stamp));
    WriteAt(3, MessageBlock("late"));
    const std::string written = Read();
    EXPECT_FALSE(watch.LookAfter(start + seconds(6), stamp));
    EXPECT_EQ(Read(), written);
    std::optional<FileStamp> moved = stamp;
    ++moved->changed;  // a write within the file clock's tick may not show here
    EXPECT_TRUE(watch.LookAfter(start + seconds(9), moved));
    EXPECT_EQ(Read(), written + MessageBlock("ours"));

    RecentPosts late;
    late.Remember(*posted.block, start, stamp);
    EXPECT_FALSE(late.LookAfter(start + RecentPosts::kWatchedFor, moved));
    EXPECT_FALSE(late.Watching());
}

// What a person does to the file on purpose, the way each editor saves, with the post last,
// between other copies' posts, or among the same copy's own; a colleague posts after the edit,
// and three copies poll throughout. The file afterwards is exactly the edit and the colleague's
// post, and an archive holds what it held.
TEST_F(RecentPostsTest, EditsStayDoneWhereverThePostStands) {
    const std::string post = "пин 4711";
    const std::string block = MessageBlock(post);
    const std::string archive = Dir() + "/Message.old.txt";
    const auto cut = [](std::string bytes, const std::string& part) {
        const std::size_t at = bytes.find(part);
        return at == std::string::npos ? bytes : bytes.erase(at, part.size());
    };
    // The two ways an editor saves; each gives what the file then holds.
    const auto inPlace = [&](const std::string& bytes) {
        Write(bytes);
        return bytes;
    };
    const auto renameOver = [&](const std::string& bytes) {
        WriteFile(File() + ".tmp", bytes);
        std::filesystem::rename(testing::PathOf(File() + ".tmp"), testing::PathOf(File()));
        return bytes;
    };
    const struct {
        const char* what;
        // Makes the edit; gives what the file then holds.
        std::function<std::string(const std::string&)> edit;
    } edits[] = {
        {"deleted in place", [&](const std::string& was) { return inPlace(cut(was, block)); }},
        {"redacted in place, same size",
         [&](const std::string& was) {
             std::string now = was;
             now.replace(now.find("4711"), 4, "****");
             WriteAt(was.find("4711"), "****");
             return now;
         }},
        {"rewritten in place, another text",
         [&](const std::string& was) {
             std::string now = was;
             now.replace(now.find(block), block.size(), MessageBlock("пин сменён, спасибо"));
             return inPlace(now);
         }},
        {"re-encoded as UTF-8 in place",
         [&](const std::string& was) { return inPlace(DecodeCp1251(was)); }},
        {"cut back below the post, an admin's notice after",
         [&](const std::string&) {
             std::filesystem::resize_file(testing::PathOf(File()), 3);
             std::ofstream(testing::PathOf(File()), std::ios::binary | std::ios::app)
                 << "notice\r\n";
             return std::string("x\r\nnotice\r\n");
         }},
        {"every post deleted at once", [&](const std::string&) { return inPlace("x\r\n"); }},
        {"deleted by rename-over",
         [&](const std::string& was) { return renameOver(cut(was, block)); }},
        {"two rename-overs within a second",
         [&](const std::string& was) {
             renameOver(cut(was, block));
             return renameOver(cut(was, block).substr(3));
         }},
        {"copytruncate",
         [&](const std::string& was) {
             WriteFile(archive, was);
             std::filesystem::resize_file(testing::PathOf(File()), 0);
             return std::string();
         }},
        {"rotation",
         [&](const std::string&) {
             std::filesystem::rename(testing::PathOf(File()), testing::PathOf(archive));
             Write("rotated\r\n");
             return std::string("rotated\r\n");
         }},
    };
    const struct {
        const char* what;
        std::function<void()> posts;  // the post among others, as copies 0, 1, 2 make them
        // Where another post follows it, the bytes alone tell the edit, and the colleague
        // posts before any copy polls; where it is the last, a poll sees the edit first.
        bool last;
    } places[] = {
        {"last", [&] { Post(1, "b1"), Post(0, post); }, true},
        {"between others' posts", [&] { Post(1, "b1"), Post(0, post), Post(2, "c1"); }, false},
        {"among its copy's own", [&] { Post(0, "a0"), Post(0, post), Post(0, "a2 и ещё"); }, false},
    };
    for (const auto& place : places) {
        for (const auto& e : edits) {
            SCOPED_TRACE(std::string(e.what) + ", the post " + place.what);
            copies_.clear();
            std::filesystem::remove(testing::PathOf(archive));
            Write("x\r\n");
            StartCopies(3);
            place.posts();
            PollFor(seconds(3));
            const std::string was = Read();
            std::string expected = e.edit(was);
            if (place.last) {
                PollFor(milliseconds(100));
            }
            Post(2, "позже, после правки файла");
            expected += MessageBlock("позже, после правки файла");
            PollFor(RecentPosts::kWatchedFor + seconds(5));
            EXPECT_EQ(Read(), expected);
            if (std::filesystem::exists(testing::PathOf(archive))) {
                EXPECT_EQ(ReadFile(archive), was);
            }
        }
    }
}

// Each put-back used to start a watch of its own, so that a post deleted again and again came
// back each time while colleagues posted.
TEST_F(RecentPostsTest, PostDeletedAgainAndAgainStaysDeleted) {
    Write("x\r\n");
    StartCopies(2);
    for (int round = 0; round < 5; ++round) {
        const std::string secret = MessageBlock("secret " + std::to_string(round));
        Post(0, "secret " + std::to_string(round));
        PollFor(seconds(3));
        std::string now = Read();
        now.erase(now.find(secret), secret.size());
        Write(now);
        PollFor(milliseconds(100));
        Post(1, "colleague " + std::to_string(round));
        PollFor(seconds(3));
    }
    PollFor(RecentPosts::kWatchedFor);
    EXPECT_EQ(Read().find("secret"), std::string::npos);
}

// The same through the board: its own post written over comes back at its polls, and shows.
TEST_F(RecentPostsTest, BoardPutsItsOwnPostBackAndShowsIt) {
    Write("x\r\n");
    StartCopies(1);
    Post(0, "ours");
    PollFor(seconds(3));
    WriteAt(3, MessageBlock("late!"));
    now_ += seconds(3);
    EXPECT_TRUE(Copy(0).PollFile());
    EXPECT_EQ(Read(), "x\r\n" + MessageBlock("late!") + MessageBlock("ours"));
    ASSERT_EQ(Copy(0).Lines().Count(), 13u);
    EXPECT_EQ(Copy(0).Lines().Line(12), "ours");
}

}  // namespace
}  // namespace varno
