// The floor every poll is measured against: what counting the file's lines costs at the least.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace varno::bench {

struct FloorResult {
    std::size_t bytes = 0;
    std::size_t lineFeeds = 0;
};

// The whole file read into one buffer as large as the file (kept from call to call), as the
// first design's poll read it; gives its size, and throws std::runtime_error when the file
// cannot be read.
std::size_t ReadWhole(const std::string& path, std::vector<char>& buffer);

// The LF bytes among `size` bytes, 16 at a time.
std::size_t CountLineFeeds(const char* data, std::size_t size);

// The floor, as a line counter works: the file read in pieces into one 128 KiB buffer (kept
// from call to call) and the LF of each piece counted, so the bytes are touched once, in a
// buffer that stays in the cache.
FloorResult FloorRead(const std::string& path, std::vector<char>& buffer);

}  // namespace varno::bench
