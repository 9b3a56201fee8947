// Line lists for the tests, built from bytes in memory the way a read builds them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "file/line_list.h"

namespace varno::testing {

using Lines = std::vector<std::string>;

// Leaves `list` as a read of a file holding `bytes` would.
inline void FillFrom(LineList& list, std::string_view bytes) {
    list.Clear();
    list.Append(bytes);
    list.Trim();
}

// A list of `bytes` that holds every line, as a fresh whole read of them would see them.
inline LineList ListOf(std::string_view bytes) {
    LineList list(LineList::kWholeFile);
    FillFrom(list, bytes);
    return list;
}

inline Lines AllLines(const LineList& list) {
    Lines lines;
    for (std::size_t k = 1; k <= list.Count(); ++k) {
        lines.emplace_back(list.Line(k));
    }
    return lines;
}

}  // namespace varno::testing
