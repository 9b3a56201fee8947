// Brings the held lines up to the message file at each read, reading only what changed: nothing
// while the file stands, the new end after an append, and otherwise the whole file, compared
// with what is held so that only the part that differs is split again.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "byte_buffer.h"
#include "file_io.h"
#include "line_list.h"

namespace varno {

class LineReader {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // How much of the held end a read after an append reads again, to be sure that the file
    // still ends as the held bytes do.
    static constexpr std::size_t kOverlap = std::size_t{64} << 10;
    // The piece a whole read compares with the held bytes at a time.
    static constexpr std::size_t kCompareChunk = std::size_t{256} << 10;
    // A rewrite that left the size growing and the end in place looks like an append; reading
    // the whole file this often sets such a rewrite right.
    static constexpr std::chrono::minutes kWholeReadEvery{5};

    explicit LineReader(Clock clock = std::chrono::steady_clock::now);

    // Brings `colLines` up to the file at `path`. A failure leaves the lines as the last good
    // read left them, with two exceptions: a file of zero bytes empties them, and a read that
    // fails after it found bytes that differ from the held ones leaves what it read.
    std::optional<Failure> Refresh(const std::string& path, LineList& colLines);

    // Whether the last Refresh changed the lines.
    bool Changed() const { return changed_; }

private:
    // False where the file does not end as the held bytes do, so that only a whole read serves.
    bool ReadTail(ReadableFile& file, LineList& colLines, std::optional<Failure>& failure);
    std::optional<Failure> ReadWhole(ReadableFile& file, LineList& colLines);
    // Reads from `size` to the end of the file into the lines' storage.
    static std::optional<Failure> ReadToEnd(ReadableFile& file, LineList& colLines,
                                            std::size_t& size);
    bool ScratchReady();

    Clock clock_;
    std::optional<FileStamp> held_;  // the file as the last good read saw it
    std::chrono::steady_clock::time_point lastWholeRead_{};
    ByteBuffer scratch_;
    bool changed_ = false;
};

}  // namespace varno
