// The lines around the panel's place, copied out of the list for a thread that may not touch the
// list while a read fills it: the window's thread scrolls through them while a poll waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "line_list.h"

namespace varno {

class LinePage {
public:
    // How many lines a page holds above and below the eleven slots: scroll clicks that far
    // answer from the page alone, however long the file does not answer.
    static constexpr std::int64_t kReach = 256;

    LinePage() = default;
    // The lines of `colLines` within kReach of the slots below `intTop`, each cut to what the
    // panel can show of it.
    LinePage(const LineList& colLines, std::int64_t intTop);

    // The number of lines in the whole list.
    std::size_t Count() const { return count_; }
    // The line at `position` (1 to Count) as the list holds it; empty where the page does not
    // hold it.
    std::string_view Line(std::size_t position) const;
    // Whether every line the slots below `intTop` show is held.
    bool Holds(std::int64_t intTop) const;
    // Whether the slots below `intTop` lie farther than half the reach from the page's edges,
    // where the page does not end with the list's own ends.
    bool HoldsWellAround(std::int64_t intTop) const;

private:
    std::size_t count_ = 0;
    std::size_t first_ = 0;  // the position before the first line held
    std::vector<std::string> lines_;
};

}  // namespace varno
