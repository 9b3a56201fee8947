// The panel's eleven slots and the scroll rules.
#include "message_view.h"

#include "cp1251.h"

namespace varno {

void ShowLines(const LineList& colLines, std::int64_t intTop, std::string& strView) {
    strView.clear();
    if (intTop < 0) {
        return;
    }
    const auto top = static_cast<std::uint64_t>(intTop);
    for (std::uint64_t k = top + 1; k <= top + kSlots; ++k) {
        if (k > colLines.Count()) {
            break;
        }
        // Only the lines shown are decoded, so a poll costs the same for any length of file.
        const std::string_view line = colLines.Line(static_cast<std::size_t>(k));
        AppendDecodedCp1251(line.substr(0, kLongestShownLine), strView);
        strView += "\r\n";
    }
}

std::int64_t BottomTop(std::size_t count) {
    return count > 10 ? static_cast<std::int64_t>(count - 10) : 0;
}

std::int64_t ScrolledUp(std::int64_t intTop) {
    return intTop - 1 < 0 ? 0 : intTop - 1;
}

std::int64_t ScrolledDown(std::int64_t intTop, std::size_t count) {
    const std::int64_t down = intTop + 1;
    // Count - 12, not Count - 11: stepping down never stops one line short of the bottom.
    if (down > static_cast<std::int64_t>(count) - 12) {
        return BottomTop(count);
    }
    return down;
}

}  // namespace varno
