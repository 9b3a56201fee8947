// The eleven-line window onto the message list, and its scroll rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "line_list.h"

namespace varno {

inline constexpr int kSlots = 11;

// The panel cannot show more of one line than this; the rest would be cut off at its
// bottom edge anyway, and handing a label a 50 MB line would stall the window.
inline constexpr std::size_t kLongestShownLine = 4096;

// Rebuilds `strView` (UTF-8, each slot's line followed by CR LF) from the lines below `intTop`.
void ShowLines(const LineList& colLines, std::int64_t intTop, std::string& strView);

// 64-bit, so a file of any length has a bottom: a 16-bit offset ended the program for good
// once the file passed 32,777 lines.
std::int64_t BottomTop(std::size_t count);

std::int64_t ScrolledUp(std::int64_t intTop);
std::int64_t ScrolledDown(std::int64_t intTop, std::size_t count);

}  // namespace varno
