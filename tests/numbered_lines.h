// Numbered lines as the tests write them into a file and expect them on the panel.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varno::testing {

// `prefix` and each number from `first` to `last`, one line each, ended by CR LF: the bytes
// of a file, and the panel's text for the same lines, which are one and the same in ASCII.
inline std::string NumberedLines(std::size_t first, std::size_t last,
                                 std::string_view prefix = "") {
    std::string text;
    for (std::size_t i = first; i <= last; ++i) {
        text.append(prefix).append(std::to_string(i)).append("\r\n");
    }
    return text;
}

}  // namespace varno::testing
