// Splitting the file's bytes into lines, whatever line ends other tools wrote.
#include "file/line_list.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "line_list_fixture.h"
#include "numbered_lines.h"

namespace varno {
namespace {

using testing::FillFrom;
using testing::Lines;

Lines Split(const std::string& bytes) {
    return testing::AllLines(testing::ListOf(bytes));
}

TEST(LineSplitting, FollowsEachKindOfLineEnd) {
    struct Case {
        std::string bytes;
        Lines lines;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},  // a final CR LF starts no further line
        {"a\r\n\r\n", {"a", ""}},
        {"\r\n", {""}},
        {"a\r\nb", {"a", "b"}},  // a last line without an end is a line
        {"x", {"x"}},
        {"a\nb\n", {"a", "b"}},        // lone LF
        {"a\rb\r", {"a", "b"}},        // lone CR
        {"a\r\r\nb", {"a", "", "b"}},  // CR, then CR LF
        {"a\n\rb", {"a", "", "b"}},    // LF then CR are two ends
        {"\n\n\n", {"", "", ""}},
        {"\r", {""}},
        {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Split(c.bytes), c.lines) << ::testing::PrintToString(c.bytes);
    }
}

// The scanner looks at 64 bytes a step: a CR LF split across two steps, and a line end as
// the very last byte of a step or of the file, must read the same as anywhere else.
TEST(LineSplitting, LineEndsAtEveryPositionAroundAStepBoundary) {
    for (std::size_t at = 56; at < 136; ++at) {
        for (const std::string end : {"\r\n", "\r", "\n"}) {
            const std::string first(at, 'a');
            const std::string bytes = first + end + "z";
            EXPECT_EQ(Split(bytes), (Lines{first, "z"})) << at << " " << end.size();
            EXPECT_EQ(Split(first + end), (Lines{first})) << at;
            const std::string longLast(80, 'z');  // the step after the end is a whole one too
            EXPECT_EQ(Split(first + end + longLast), (Lines{first, longLast})) << at;
        }
    }
}

TEST(LineSplitting, ManyShortLinesAcrossManySteps) {
    std::string bytes;
    Lines expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string line(static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26));
        expected.push_back(line);
        bytes += line + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    }
    EXPECT_EQ(Split(bytes), expected);
}

// One list serves every poll: a file that has outgrown the room of the last read, and one that
// has shrunk again, must split as a fresh list would split them; the list holds the end alone.
TEST(LineSplitting, ReusedListFollowsAFileThatGrowsAndShrinks) {
    LineList list;
    for (const std::size_t count :
         std::vector<std::size_t>{3, 4, 200, 100000, 100001, 7, 250000, 1}) {
        const std::string bytes = testing::NumberedLines(1, count);
        FillFrom(list, bytes);
        ASSERT_EQ(list.Count(), count);
        EXPECT_TRUE(list.SameFileAs(testing::ListOf(bytes))) << count;
        EXPECT_EQ(list.Line(count), std::to_string(count));
        EXPECT_LE(list.HeldBytes().size(), 2 * LineList::kHeldEnd) << count;
        EXPECT_EQ(list.Holds(1), bytes.size() <= LineList::kHeldEnd) << count;
    }
}

// However the bytes come in (in pieces of any size, cut back anywhere the list can cut, taken
// in again), the list is the one a fresh read of the same bytes makes: the index, the marks and
// digests of the pieces, and the held end's lines.
TEST(LineSplitting, PiecesAndCutsLeaveWhatAFreshReadLeaves) {
    std::string bytes;
    for (int i = 0; bytes.size() < 5 * LineList::kPiece; ++i) {
        bytes +=
            std::string(static_cast<std::size_t>(i * 37 % 300), static_cast<char>('a' + i % 26));
        bytes += i % 5 == 0 ? "\r" : i % 5 == 1 ? "\n" : "\r\n";
    }
    struct Case {
        std::size_t piece;  // the size of each Append
        std::size_t cutAt;  // where the list is cut back once, when it holds this much more
    };
    const Case cases[] = {{1, 70000},
                          {4096, LineList::kPiece},
                          {4097, 3 * LineList::kPiece},
                          {100000, 4 * LineList::kPiece - 1},
                          {bytes.size(), 0},
                          {65535, 2 * LineList::kPiece + 5}};
    for (const Case& c : cases) {
        LineList list;
        bool cut = false;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t piece = std::min(c.piece, bytes.size() - at);
            list.Append(std::string_view(bytes).substr(at, piece));
            list.Trim();
            at += piece;
            if (!cut && at >= c.cutAt + LineList::kPiece) {
                cut = true;
                // Before the held end only a piece's start can be cut at.
                const std::size_t to = c.cutAt < list.HeldFrom()
                                           ? c.cutAt / LineList::kPiece * LineList::kPiece
                                           : c.cutAt;
                list.CutAt(to);
                ASSERT_TRUE(list.SameFileAs(testing::ListOf(bytes.substr(0, to)))) << c.piece;
                at = to;
            }
        }
        const LineList fresh = testing::ListOf(bytes);
        ASSERT_TRUE(list.SameFileAs(fresh)) << c.piece;
        for (std::size_t k = 1; k <= fresh.Count(); ++k) {
            if (list.Holds(k)) {
                ASSERT_EQ(list.Line(k), fresh.Line(k)) << c.piece << " " << k;
            }
        }
        EXPECT_TRUE(list.Holds(fresh.Count()));
    }
}

TEST(LineSplitting, PositionsOutsideTheListAreEmpty) {
    LineList list;
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(list.Line(0).empty());
    EXPECT_TRUE(list.Line(1).empty());
}

}  // namespace
}  // namespace varno
