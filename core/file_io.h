// The operating system's side of the message file: one whole read, one locked append.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "byte_buffer.h"

namespace varno {

// Memory: the file was read, but its lines did not fit in memory.
enum class IoStep { Open, NotRegular, Empty, Read, Memory, Busy, Lock, Write, Sync, Close };

struct IoError {
    IoStep step;
    int code = 0;  // errno, or GetLastError() on Windows; 0 where the step says it all
};

struct ReadOutcome {
    bool opened = false;  // the buffer is touched only once this is true
    std::size_t size = 0;
    std::optional<IoError> error;
};

// Reads a regular file whole into `buffer`; anything else (a directory, a FIFO, a device)
// fails to open, so a read can neither block nor run on without end.
ReadOutcome ReadWholeFile(const std::string& path, ByteBuffer& buffer);

// Appends `bytes` with one write, under a lock that only our copies take, and makes it durable.
std::optional<IoError> AppendWhole(const std::string& path, std::string_view bytes);

// The system's reason for `code`, in Russian.
std::string SystemReason(int code);

// Files larger than this are refused: the whole file is read ten times a second, and a
// hostile or sparse file must not take all memory.
inline constexpr std::size_t kLargestReadableFile = std::size_t{1} << 30;

}  // namespace varno
