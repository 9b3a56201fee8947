// The eleven-line window onto the message list, and its scroll rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "file/cp1251.h"
#include "file/line_list.h"

namespace varno {

inline constexpr int kSlots = 11;

// The panel cannot show more of one line than this; the rest would be cut off at its
// bottom edge anyway, and handing a label a 50 MB line would stall the window.
inline constexpr std::size_t kLongestShownLine = 4096;

// Rebuilds `strView` (UTF-8, each slot's line followed by CR LF) from the lines below `intTop`,
// of the whole list or of any part of it that answers Count() and Line(position) as it does.
template <typename Lines>
void ShowLines(const Lines& colLines, std::int64_t intTop, std::string& strView) {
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

// 64-bit, so a file of any length has a bottom: a 16-bit offset ended the program for good
// once the file passed 32,777 lines.
std::int64_t BottomTop(std::size_t count);

std::int64_t ScrolledUp(std::int64_t intTop);
std::int64_t ScrolledDown(std::int64_t intTop, std::size_t count);

}  // namespace varno
