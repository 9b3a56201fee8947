// The three reads and the choice between them, the same on every system: only the opening and
// the reading of the file are the system's own (file_io.h).
#include "line_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace varno {

LineReader::LineReader(Clock clock) : clock_(std::move(clock)) {}

std::optional<Failure> LineReader::Refresh(const std::string& path, LineList& colLines) {
    changed_ = false;
    // Opened at every read even when nothing changed: the open is what makes a network file
    // system fetch the file's attributes afresh.
    ReadableFile file(path);
    if (file.OpenFailure()) {
        return file.OpenFailure();
    }
    const FileStamp& stamp = file.Stamp();
    try {
        if (held_ && clock_() - lastWholeRead_ < kWholeReadEvery) {
            if (stamp == *held_) {
                return std::nullopt;
            }
            std::optional<Failure> failure;
            if (stamp.SameFile(*held_) && stamp.size > colLines.Size() &&
                ReadTail(file, colLines, failure)) {
                if (!failure) {
                    held_ = stamp;
                }
                return failure;
            }
            if (failure) {
                return failure;
            }
        }
        return ReadWhole(file, colLines);
    } catch (const std::bad_alloc&) {
        // Only the split can get here; it has left the lines half made.
        colLines.Clear();
        held_.reset();
        changed_ = true;
        return Failure{Operation::Read, FailureKind::NoMemory};
    }
}

bool LineReader::ReadTail(ReadableFile& file, LineList& colLines, std::optional<Failure>& failure) {
    const std::size_t held = colLines.Size();
    const std::size_t from = held > kOverlap ? held - kOverlap : 0;
    if (const int error = file.Seek(from)) {
        failure = Failure{Operation::Read, FailureKind::System, error};
        return false;
    }
    if (!ScratchReady()) {
        failure = Failure{Operation::Read, FailureKind::NoMemory};
        return false;
    }
    for (std::size_t got = 0; got < held - from;) {
        const ReadPiece piece = file.Read(scratch_.data() + got, held - from - got);
        if (piece.error != 0) {
            failure = Failure{Operation::Read, FailureKind::System, piece.error};
            return false;
        }
        if (piece.got == 0) {
            return false;  // shorter than the held bytes after all
        }
        got += piece.got;
    }
    if (std::memcmp(scratch_.data(), colLines.Storage().data() + from, held - from) != 0) {
        return false;
    }
    std::size_t size = held;
    failure = ReadToEnd(file, colLines, size);
    if (!failure) {
        colLines.SplitFrom(held, size);
        changed_ = size > held;
    }
    return true;
}

std::optional<Failure> LineReader::ReadWhole(ReadableFile& file, LineList& colLines) {
    if (file.Stamp().size > kLargestReadableFile) {
        return Failure{Operation::Read, FailureKind::TooLarge};
    }
    if (const int error = file.Seek(0)) {
        return Failure{Operation::Read, FailureKind::System, error};
    }
    // Compared a chunk at a time in a small buffer, so that neither a second copy of the file
    // nor a split of the unchanged part is ever needed.
    const std::size_t held = colLines.Size();
    std::size_t differs = held;
    std::size_t size = 0;
    bool atEnd = false;
    if (held > 0 && !ScratchReady()) {
        return Failure{Operation::Read, FailureKind::NoMemory};
    }
    while (size < held) {
        const ReadPiece piece = file.Read(scratch_.data(), std::min(kCompareChunk, held - size));
        if (piece.error != 0) {
            return Failure{Operation::Read, FailureKind::System, piece.error};
        }
        if (piece.got == 0) {
            differs = size;  // the file now ends within the held bytes
            atEnd = true;
            break;
        }
        char* heldBytes = colLines.Storage().data() + size;
        const auto same = static_cast<std::size_t>(
            std::mismatch(scratch_.data(), scratch_.data() + piece.got, heldBytes).first -
            scratch_.data());
        if (same < piece.got) {
            differs = size + same;
            std::memcpy(heldBytes + same, scratch_.data() + same, piece.got - same);
            size += piece.got;
            break;
        }
        size += piece.got;
    }
    if (!atEnd) {
        if (auto failure = ReadToEnd(file, colLines, size)) {
            if (differs < held) {
                // The held bytes from there on are overwritten: what was read is what is left.
                colLines.SplitFrom(differs, size);
                held_.reset();
                changed_ = true;
            }
            return failure;
        }
    }
    changed_ = differs < held || size != held;
    colLines.SplitFrom(differs, size);
    if (size == 0) {
        held_.reset();
        return Failure{Operation::Read, FailureKind::Empty};
    }
    held_ = file.Stamp();
    lastWholeRead_ = clock_();
    return std::nullopt;
}

bool LineReader::ScratchReady() {
    try {
        scratch_.Reserve(kCompareChunk);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::optional<Failure> LineReader::ReadToEnd(ReadableFile& file, LineList& colLines,
                                             std::size_t& size) {
    if (file.Stamp().size > kLargestReadableFile) {
        return Failure{Operation::Read, FailureKind::TooLarge};
    }
    ByteBuffer& buffer = colLines.Storage();
    try {
        // One byte to spare, so that the read which meets the end is the second one.
        buffer.Reserve(std::max<std::size_t>(file.Stamp().size, size) + 1, size);
        for (;;) {
            if (size == buffer.capacity()) {
                if (size >= kLargestReadableFile) {
                    return Failure{Operation::Read, FailureKind::TooLarge};
                }
                buffer.Reserve(size * 2, size);
            }
            const ReadPiece piece = file.Read(buffer.data() + size, buffer.capacity() - size);
            if (piece.error != 0) {
                return Failure{Operation::Read, FailureKind::System, piece.error};
            }
            if (piece.got == 0) {
                return std::nullopt;
            }
            size += piece.got;
        }
    } catch (const std::bad_alloc&) {
        return Failure{Operation::Read, FailureKind::NoMemory};
    }
}

}  // namespace varno
