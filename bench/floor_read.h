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

// Reads the file whole into `buffer` (kept from call to call) and gives its size; throws
// std::runtime_error when the file cannot be read.
std::size_t ReadWhole(const std::string& path, std::vector<char>& buffer);

// The floor: the whole read, then the file's CR LF counted with memchr, as a line counter does.
FloorResult FloorRead(const std::string& path, std::vector<char>& buffer);

}  // namespace varno::bench
