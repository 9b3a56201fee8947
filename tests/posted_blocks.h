// A file that many copies posted into, cut back into the blocks it holds.
#pragma once

#include <string_view>
#include <vector>

namespace varno::testing {

// `bytes`, made of posted blocks only, in the order they lie, cut where the CR LF that ends
// one block meets the CR LF CR LF "___" CR LF that opens the next. A block torn by another
// write, or glued to a part of one, is a piece that no post made.
inline std::vector<std::string_view> CutIntoBlocks(std::string_view bytes) {
    constexpr std::string_view kBetweenBlocks = "\r\n\r\n\r\n___\r\n";
    std::vector<std::string_view> blocks;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t next = bytes.find(kBetweenBlocks, at + 1);
        const std::size_t end = next == std::string_view::npos ? bytes.size() : next + 2;
        blocks.push_back(bytes.substr(at, end - at));
        at = end;
    }
    return blocks;
}

}  // namespace varno::testing
