// Splitting the file's bytes into lines, whatever line ends other tools wrote.
#include "line_list.h"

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
// has shrunk again, must split as a fresh list would split them.
TEST(LineSplitting, ReusedListFollowsAFileThatGrowsAndShrinks) {
    LineList list;
    for (const std::size_t count :
         std::vector<std::size_t>{3, 4, 200, 100000, 100001, 7, 250000, 1}) {
        FillFrom(list, testing::NumberedLines(1, count));
        ASSERT_EQ(list.Count(), count);
        EXPECT_EQ(list.Line(1), "1");
        EXPECT_EQ(list.Line(count), std::to_string(count));
        EXPECT_EQ(list.Line(count / 2 + 1), std::to_string(count / 2 + 1)) << count;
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
