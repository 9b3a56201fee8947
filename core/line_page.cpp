// Copying the lines near the slots out of the list, and whether a place lies well inside them.
#include "line_page.h"

#include <algorithm>

#include "message_view.h"

namespace varno {

// Copies a bounded stretch of the list into strings of its own, so that later questions are
// answered without the list. Whether a place is covered is worked out from three values fixed
// here: the whole list's count, the position before the first line held, and the number of lines
// held.
LinePage::LinePage(const LineList& colLines, std::int64_t intTop) : count_(colLines.Count()) {
    const auto count = static_cast<std::int64_t>(count_);
    const std::int64_t from = std::clamp<std::int64_t>(intTop - kReach, 0, count);
    const std::int64_t to = std::clamp<std::int64_t>(intTop + kSlots + kReach, from, count);
    first_ = static_cast<std::size_t>(from);
    lines_.reserve(static_cast<std::size_t>(to - from));
    for (auto position = first_ + 1; position <= static_cast<std::size_t>(to); ++position) {
        lines_.emplace_back(colLines.Line(position).substr(0, kLongestShownLine));
    }
}

std::string_view LinePage::Line(std::size_t position) const {
    // Positions count from 1 and first_ lies one before the page, so first_ + 1 is index 0.
    if (position <= first_ || position > first_ + lines_.size()) {
        return {};
    }
    return lines_[position - first_ - 1];
}

bool LinePage::Holds(std::int64_t intTop) const {
    const auto first = static_cast<std::int64_t>(first_);
    const auto last = first + static_cast<std::int64_t>(lines_.size());
    const auto lastShown = std::min(intTop + kSlots, static_cast<std::int64_t>(count_));
    // Slots that begin at or past the list's end show nothing, which counts as held.
    return lastShown <= intTop || (intTop >= first && lastShown <= last);
}

bool LinePage::HoldsWellAround(std::int64_t intTop) const {
    const auto first = static_cast<std::int64_t>(first_);
    const auto last = first + static_cast<std::int64_t>(lines_.size());
    const auto count = static_cast<std::int64_t>(count_);
    // An edge that is the list's own end needs no room; any other needs 128 lines. A page over 745
    // to 1267 serves intTop 1128 but not 1129.
    const bool roomAbove = first == 0 || intTop - first >= kReach / 2;
    const bool roomBelow = last == count || last - (intTop + kSlots) >= kReach / 2;
    return roomAbove && roomBelow;
}

}  // namespace varno
