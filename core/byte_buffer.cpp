// Growth of the byte buffer.
#include "byte_buffer.h"

#include <cstring>

namespace varno {

void ByteBuffer::Reserve(std::size_t wanted, std::size_t keep) {
    if (wanted <= capacity_) {
        return;
    }
    // Room to spare, so a file that grows by one message does not cost a new buffer each poll.
    std::size_t grown = wanted + wanted / 8 + 4096;
    auto bytes = std::make_unique_for_overwrite<char[]>(grown);
    if (keep > 0) {
        std::memcpy(bytes.get(), bytes_.get(), keep);
    }
    bytes_ = std::move(bytes);
    capacity_ = grown;
}

}  // namespace varno
