// Line lists for the tests, built from bytes in memory the way a read builds them.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "line_list.h"

namespace varno::testing {

using Lines = std::vector<std::string>;

// Leaves `list` as a read of a file holding `bytes` would.
inline void FillFrom(LineList& list, std::string_view bytes) {
    list.Storage().Reserve(bytes.size());
    if (!bytes.empty()) {
        std::memcpy(list.Storage().data(), bytes.data(), bytes.size());
    }
    list.Split(bytes.size());
}

inline LineList ListOf(std::string_view bytes) {
    LineList list;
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
