// Growth of the byte buffer.
#include "file/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace varno {
namespace {

constexpr std::size_t kLargestSpare = std::size_t{256} << 10;

}  // namespace

void ByteBuffer::Reserve(std::size_t wanted, std::size_t keep) {
    if (wanted <= capacity_) {
        return;
    }
    Reallocate(wanted, keep);
}

void ByteBuffer::GiveBack(std::size_t keep) {
    if (capacity_ > 2 * keep + kLargestSpare * 4) {
        try {
            Reallocate(keep, keep);
        } catch (const std::bad_alloc&) {
            // The large buffer stays: it holds the bytes as well as a small one would.
        }
    }
}

void ByteBuffer::Reallocate(std::size_t wanted, std::size_t keep) {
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
