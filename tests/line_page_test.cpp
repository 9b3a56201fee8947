// The page the window shows, where the list no longer holds the lines: read back from the file
// through the index, they are what a whole read of the file shows, and a file that changed
// under the index is told, so that the next poll reads it whole.
#include "file/line_page.h"

#include <gtest/gtest.h>

#include <string>

#include "file/message_board.h"
#include "file/message_file.h"
#include "file/message_view.h"
#include "line_list_fixture.h"
#include "numbered_lines.h"
#include "temp_dir.h"

namespace varno {
namespace {

class LinePageTest : public testing::TempDirTest {};

// Short lines of every line end, lines longer than the panel shows, lines longer than the index
// leaves unindexed, and enough of them that most of the file lies before the held end.
std::string MixedHistory() {
    std::string bytes;
    for (int i = 0; bytes.size() < 6 * LineList::kPiece; ++i) {
        bytes += std::to_string(i);
        if (i % 97 == 5) {
            bytes += std::string(kLongestShownLine + 10, 'w');
        }
        if (i % 499 == 7) {
            bytes += std::string(LineList::kFarApart + 3, 'f');
        }
        bytes += i % 7 == 0 ? "\r" : i % 7 == 1 ? "\n" : "\r\n";
    }
    return bytes + "last";
}

void ExpectPageShows(const LinePage& page, const LineList& fresh, std::int64_t top) {
    ASSERT_FALSE(page.Stale()) << top;
    ASSERT_EQ(page.Count(), fresh.Count());
    const auto count = static_cast<std::int64_t>(fresh.Count());
    for (std::int64_t k = std::max<std::int64_t>(1, top - LinePage::kReach + 1);
         k <= std::min(count, top + kSlots + LinePage::kReach); ++k) {
        const auto position = static_cast<std::size_t>(k);
        ASSERT_EQ(page.Line(position), fresh.Line(position).substr(0, kLongestShownLine))
            << "top " << top << ", line " << k;
    }
}

TEST_F(LinePageTest, LinesNotHeldAreReadBackAsAWholeReadShowsThem) {
    const std::string bytes = MixedHistory();
    Write(bytes);
    BoardFile file(Dir());
    ASSERT_FALSE(file.StartUp());
    const LineList fresh = testing::ListOf(bytes);
    ASSERT_TRUE(file.Lines().SameFileAs(fresh));
    ASSERT_FALSE(file.Lines().Holds(1));
    const auto count = static_cast<std::int64_t>(fresh.Count());
    std::int64_t firstHeld = 1;
    while (!file.Lines().Holds(static_cast<std::size_t>(firstHeld))) {
        ++firstHeld;
    }
    for (const std::int64_t top :
         {std::int64_t{0}, std::int64_t{3}, count / 3, count / 2 + 1, firstHeld - kSlots - 1,
          firstHeld - 3, BottomTop(fresh.Count()), count}) {
        ExpectPageShows(file.PageAt(top), fresh, top);
    }
}

// Another program rewrote the history in place, at its size, with a line end taken out: the stamp
// moved only as after an append's change of times, and the end still stands, so the poll takes it
// for one; the page read back no longer finds the lines where the index has them. (A line end
// moved within the lines between two indexed starts is read back where it now stands.)
TEST_F(LinePageTest, HistoryRewrittenUnderTheIndexIsReadWholeAtTheNextPoll) {
    std::string bytes = testing::NumberedLines(1, 100000);
    Write(bytes);
    BoardFile file(Dir());
    ASSERT_FALSE(file.StartUp());
    const std::size_t at = bytes.find("\r\n5000\r\n");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 8, "\r\n5000xx");
    Write(bytes);
    const LinePage stale = file.PageAt(4990);
    EXPECT_TRUE(stale.Stale());
    file.Poll();
    const LineList fresh = testing::ListOf(bytes);
    EXPECT_TRUE(file.Lines().SameFileAs(fresh));
    ExpectPageShows(file.PageAt(4990), fresh, 4990);
}

}  // namespace
}  // namespace varno
