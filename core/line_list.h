// The message file as last read: its bytes in one buffer, and where each line starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "byte_buffer.h"

namespace varno {

class LineList {
public:
    std::size_t Count() const { return starts_.size(); }

    // The line at `position` (1 to Count) in the file's own bytes, without its line end.
    std::string_view Line(std::size_t position) const;

    // Empties the list but keeps its memory for the next read.
    void Clear();

    // The storage a read fills; Split then turns its first `size` bytes into the lines.
    ByteBuffer& Storage() { return buffer_; }
    void Split(std::size_t size);

private:
    // Splits into the offsets' present room; false if the lines did not all fit.
    bool FillStarts();

    ByteBuffer buffer_;
    std::size_t size_ = 0;
    // One offset per line and nothing else, so a long file costs no allocation per line and
    // about 8 bytes a line besides its own bytes.
    std::vector<std::uint64_t> starts_;
};

}  // namespace varno
