// The read loop both systems share: the whole file into the buffer, which grows when the file
// turns out longer than it said, with the same limits and failures everywhere.
#pragma once

#include <cstddef>
#include <new>

#include "file_io.h"

namespace varno {

struct ReadPiece {
    std::size_t got = 0;  // 0 at the end of the file
    int error = 0;        // the system's code where the read failed
};

// Fills `buffer` through `readSome(into, room)` and records the size and any failure in
// `outcome`; `tooLarge` and `noMemory` are the system's own codes for those two failures.
template <typename ReadSome>
void ReadUntilEnd(std::size_t expected, ByteBuffer& buffer, ReadOutcome& outcome, int tooLarge,
                  int noMemory, ReadSome readSome) {
    std::size_t size = 0;
    try {
        if (expected > kLargestReadableFile) {
            outcome.error = IoError{IoStep::Read, tooLarge};
            return;
        }
        // One byte to spare, so that the read which meets the end is the second one.
        buffer.Reserve(expected + 1);
        for (;;) {
            if (size == buffer.capacity()) {
                if (size >= kLargestReadableFile) {
                    outcome.error = IoError{IoStep::Read, tooLarge};
                    break;
                }
                buffer.Reserve(size * 2, size);
            }
            const ReadPiece piece = readSome(buffer.data() + size, buffer.capacity() - size);
            if (piece.error != 0) {
                outcome.error = IoError{IoStep::Read, piece.error};
                break;
            }
            if (piece.got == 0) {
                break;
            }
            size += piece.got;
        }
    } catch (const std::bad_alloc&) {
        outcome.error = IoError{IoStep::Read, noMemory};
    }
    outcome.size = size;
    if (!outcome.error && size == 0) {
        outcome.error = IoError{IoStep::Empty, 0};
    }
}

}  // namespace varno
