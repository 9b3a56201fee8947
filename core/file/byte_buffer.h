// A growable byte buffer that is never zero-filled, so the whole file can be read into it
// at every poll without paying for memory it is about to overwrite.
#pragma once

#include <cstddef>
#include <memory>

namespace varno {

class ByteBuffer {
public:
    char* data() { return bytes_.get(); }
    const char* data() const { return bytes_.get(); }
    std::size_t capacity() const { return capacity_; }

    // Makes room for at least `wanted` bytes, keeping the first `keep` bytes.
    void Reserve(std::size_t wanted, std::size_t keep = 0);
    // Gives the memory back when far more than `keep` bytes are held, keeping the first `keep`:
    // a file that became much smaller must not go on holding what the large one took.
    void GiveBack(std::size_t keep);

private:
    void Reallocate(std::size_t wanted, std::size_t keep);

    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;
};

}  // namespace varno
