// The message file as last read: its bytes in one buffer, and a sparse index of its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "byte_buffer.h"

namespace varno {

class LineList {
public:
    std::size_t Count() const { return count_; }

    // The line at `position` (1 to Count) in the file's own bytes, without its line end.
    std::string_view Line(std::size_t position) const;

    // Empties the list but keeps its memory for the next read.
    void Clear();

    // The storage a read fills; Split then turns its first `size` bytes into the lines.
    ByteBuffer& Storage() { return buffer_; }
    const ByteBuffer& Storage() const { return buffer_; }
    std::size_t Size() const { return size_; }
    void Split(std::size_t size) { SplitFrom(0, size); }
    // Keeps the lines that begin before `from`, whose bytes the caller left as they were, and
    // splits only the first `size` bytes from there on: a poll that read what was appended, or
    // what differs from some point on, does not split the unchanged part again.
    void SplitFrom(std::size_t from, std::size_t size);

    // What the list holds in memory: its bytes and its index, with their spare room.
    std::size_t HeldMemory() const;

private:
    // The first byte of one line, and the line's position. Thirty-two bits each, since no file
    // larger than kLargestReadableFile is read.
    struct Anchor {
        std::uint32_t offset;
        std::uint32_t position;
    };

    // The anchor at or before `position`.
    const Anchor& AnchorOf(std::size_t position) const;
    void AddAnchor(std::size_t offset, std::size_t position);
    void GiveBackSpare();

    ByteBuffer buffer_;
    std::size_t size_ = 0;
    std::size_t count_ = 0;
    std::size_t lastStart_ = 0;  // where the last line begins
    // One anchor per 64 lines, and one more wherever a line begins 64 KiB or more after the
    // last anchor. A file of nothing but line ends then costs an eighth of a byte a line, not
    // eight, and finding a shown line never scans more than 64 lines within 64 KiB.
    std::vector<Anchor> anchors_;
};

}  // namespace varno
