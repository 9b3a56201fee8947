// The floor every poll is measured against: what reading the file whole costs at the least.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace varno::bench {

struct FloorResult {
    std::size_t bytes = 0;
    std::size_t lineEnds = 0;  // CR LF pairs
};

// Reads the file whole into `buffer` (kept from call to call) and counts its CR LF with
// memchr, as a line counter does; throws std::runtime_error when the file cannot be read.
FloorResult FloorRead(const std::string& path, std::vector<char>& buffer);

}  // namespace varno::bench
