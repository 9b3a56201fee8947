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

// Lines "1" to "count", each ended by CR LF.
inline LineList NumberedList(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 1; i <= count; ++i) {
        bytes += std::to_string(i) + "\r\n";
    }
    return ListOf(bytes);
}

// The panel's text for lines `first` to `last`.
inline std::string NumberedPanel(std::size_t first, std::size_t last) {
    std::string text;
    for (std::size_t i = first; i <= last; ++i) {
        text += std::to_string(i) + "\r\n";
    }
    return text;
}

}  // namespace varno::testing
