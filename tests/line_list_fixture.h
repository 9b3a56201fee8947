// Lists of numbered lines for the view tests, built the way a read builds them.
#pragma once

#include <cstring>
#include <string>

#include "line_list.h"

namespace varno::testing {

// Lines "1" to "count", each ended by CR LF.
inline LineList NumberedLines(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 1; i <= count; ++i) {
        bytes += std::to_string(i) + "\r\n";
    }
    LineList list;
    list.Storage().Reserve(bytes.size());
    if (!bytes.empty()) {
        std::memcpy(list.Storage().data(), bytes.data(), bytes.size());
    }
    list.Split(bytes.size());
    return list;
}

// The panel's text for lines `first` to `last`.
inline std::string PanelOf(std::size_t first, std::size_t last) {
    std::string text;
    for (std::size_t i = first; i <= last; ++i) {
        text += std::to_string(i) + "\r\n";
    }
    return text;
}

}  // namespace varno::testing
