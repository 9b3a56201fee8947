// The eleven-slot view: which lines it shows, the bottom, and the scroll rules.
#include "file/message_view.h"

#include <gtest/gtest.h>

#include "line_list_fixture.h"
#include "numbered_lines.h"

namespace varno {
namespace {

using testing::ListOf;
using testing::NumberedLines;

TEST(MessageView, ShowsTheElevenLinesBelowTheOffset) {
    struct Case {
        std::size_t count;
        std::int64_t top;
        std::string panel;
    };
    const Case cases[] = {
        {25, 15, NumberedLines(16, 25)},  // the bottom: ten lines, the eleventh row empty
        {25, 0, NumberedLines(1, 11)},
        {25, 14, NumberedLines(15, 25)},
        {5, 0, NumberedLines(1, 5)},
        {11, 1, NumberedLines(2, 11)},
        {0, 0, ""},    // an empty list shows an empty panel
        {25, 25, ""},  // an offset at the end of a list that shrank
        {25, 24, NumberedLines(25, 25)},
        {25, 1000, ""},
    };
    for (const Case& c : cases) {
        std::string view = "stale";
        ShowLines(ListOf(NumberedLines(1, c.count)), c.top, view);
        EXPECT_EQ(view, c.panel) << c.count << " lines from " << c.top;
    }
}

TEST(MessageView, DecodesTheShownLinesAndCutsOnlyWhatCannotShow) {
    std::string bytes = "\xCF\xF0\xE8\xE2\xE5\xF2\r\n" + std::string(50'000'000, 'w') + "\r\n";
    std::string view;
    ShowLines(ListOf(bytes), 0, view);
    EXPECT_EQ(view, "Привет\r\n" + std::string(kLongestShownLine, 'w') + "\r\n");
}

TEST(MessageView, BottomIsTenLinesUpFromTheEnd) {
    const std::pair<std::size_t, std::int64_t> cases[] = {
        {0, 0},
        {5, 0},
        {10, 0},
        {11, 1},
        {25, 15},
        {32'777, 32'767},
        // A 16-bit offset failed here and ended the program at every start from then on.
        {32'778, 32'768},
        {40'000, 39'990},
        {5'000'000'000, 4'999'999'990},
    };
    for (const auto& [count, bottom] : cases) {
        EXPECT_EQ(BottomTop(count), bottom) << count;
    }
}

TEST(MessageView, ScrollDownJumpsToBottomFromThreshold) {
    const struct {
        std::int64_t from;
        std::size_t count;
        std::int64_t to;
    } cases[] = {
        {12, 25, 13},
        // One step short of the bottom goes all the way: a step never stops one line short,
        // whether it comes down from the top or from a scroll up off the bottom.
        {13, 25, 15},
        {14, 25, 15},
        {15, 25, 15},
        {0, 25, 1},
        {0, 5, 0},
        {0, 11, 1},
        {0, 12, 2},
        {0, 0, 0},
        {32'767, 40'000, 32'768},  // past where a 16-bit offset overflowed
        {39'988, 40'000, 39'990},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScrolledDown(c.from, c.count), c.to) << c.from << " of " << c.count;
    }
}

TEST(MessageView, ScrollUpStopsAtTheTop) {
    EXPECT_EQ(ScrolledUp(5), 4);
    EXPECT_EQ(ScrolledUp(1), 0);
    EXPECT_EQ(ScrolledUp(0), 0);
}

}  // namespace
}  // namespace varno
