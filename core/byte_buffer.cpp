// Growth of the byte buffer.
#include "byte_buffer.h"

#include <algorithm>
#include <cstring>

namespace varno {
namespace {

constexpr std::size_t kLargestSpare = std::size_t{256} << 10;

}  // namespace

void ByteBuffer::Reserve(std::size_t wanted, std::size_t keep) {
    if (wanted <= capacity_) {
        return;
    }
    // Room to spare, so a file that grows by one message does not cost a new buffer each poll;
    // capped, so that a large file's buffer stays within a fraction of a megabyte of its size.
    const std::size_t grown = wanted + std::min(wanted / 8, kLargestSpare) + 4096;
    auto bytes = std::make_unique_for_overwrite<char[]>(grown);
    if (keep > 0) {
        std::memcpy(bytes.get(), bytes_.get(), keep);
    }
    bytes_ = std::move(bytes);
    capacity_ = grown;
}

}  // namespace varno
