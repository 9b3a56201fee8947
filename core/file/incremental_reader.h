// Where the poll decides what to read. Brings the held lines up to the message file at each read,
// reading only what changed, and never past the size the file had when the read began: nothing
// while the file stands; the new end where the file grew or only its times moved, and its held end
// is still in place; otherwise the whole file, compared with what is held so that only the part
// that differs is split again; and once more, a tick of the file system's clock later, the part
// that a write in that tick could still change unseen.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "file/byte_buffer.h"
#include "file/line_list.h"
#include "system/file_io.h"

namespace varno {

class IncrementalReader {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using TimePoint = std::chrono::steady_clock::time_point;

    // How much of the held end a read after an append reads again, to be sure that the file
    // still ends as the held bytes do. Every desktop reads it after every post, so it is kept
    // small: an edit that made the file longer or shorter anywhere before it shifts these bytes
    // and is found at once all the same; only an edit that keeps its length and lies further
    // back than this waits for the whole read on the beat.
    static constexpr std::size_t kOverlap = std::size_t{2} << 10;
    // The piece a whole read compares with the held bytes, or their digests, at a time.
    static constexpr std::size_t kCompareChunk = std::size_t{256} << 10;
    // The most that one call reads of what the list takes in; it keeps only the end of it.
    static constexpr std::size_t kReadPiece = std::size_t{1} << 20;

    // A rewrite that kept the size or let it grow, and left the end in place, looks like an
    // append or a change of times alone; only a whole read sets it right. One is made only where
    // the file's stamp moved since the last whole read, and then on this copy's own beat of
    // WholeReadInterval from it: on a file server every copy's whole read is the server's work, so
    // on average a copy reads no more than this many bytes a second for it, however long the
    // history (64 MiB: every 68 min).
    static constexpr std::uint64_t kWholeReadBytesPerSecond = std::uint64_t{16} << 10;
    // And never more often than this, however small the file.
    static constexpr std::chrono::minutes kShortestWholeReadInterval{5};
    static std::chrono::seconds WholeReadInterval(std::uint64_t size);

    // The coarsest clock that a file system keeps its times by (FAT counts in 2 s; NTFS, ext4
    // with small inodes and the kernel's coarse clock in less). A write made within one tick of
    // the change that a read saw, and that keeps the size, can leave the stamp exactly as that
    // read took it. So what such a write could change is read once more when a tick has surely
    // passed, and every later change then moves the stamp; what that is, and what is left to
    // the whole read on the beat instead, Covered (incremental_reader.cpp) says.
    static constexpr std::chrono::seconds kFileClockTick{2};
    // How far apart this machine's clock and a file server's may be, for the first read alone,
    // which has no stamp before it to tell a change by: a file whose time lies closer to our
    // clock than this, or ahead of it, is taken as changed a moment ago. Within the hour of a
    // post that costs a second look at the file's end a tick after start-up, and the whole read
    // on this copy's first beat rather than never; it keeps a server whose clock nobody set
    // from hiding a change.
    static constexpr std::chrono::hours kClocksMayDisagreeBy{1};

    explicit IncrementalReader(Clock clock = std::chrono::steady_clock::now);

    // Brings `colLines` up to the file at `path`, as far as the size the file had at the open:
    // what others append meanwhile is the next read's. A failure leaves the lines as the last
    // good read left them, with three exceptions: a file of zero bytes empties them, a read
    // that fails after it found bytes that differ from the held ones leaves what it read, and so
    // does one that fails after it read more of what was appended than the list keeps.
    std::optional<Failure> Refresh(const std::string& path, LineList& colLines);

    // Whether the lines changed since the last Refresh that went through ended: changes that a
    // failed Refresh made count until one goes through, so that a caller who shows the lines
    // only after a good read still shows them when that read finds nothing new.
    bool Changed() const { return changed_; }
    // The file as the last good read saw it; nothing before one, or after a read that failed.
    const std::optional<FileStamp>& HeldStamp() const { return held_; }
    // Makes the next Refresh read the whole file: a line read back from the file did not stand
    // where the index says (line_page.h), so the file changed in a way the stamp did not show.
    void WantWholeRead() { wholeReadWanted_ = true; }

private:
    // A part of the file that a read took in while its stamp may still have been in its tick.
    struct Recheck {
        std::size_t from;  // to the end of the held bytes
        TimePoint due;     // a tick after the latest such read
    };

    // Refresh but for what stays reported from a failed one.
    std::optional<Failure> Update(const std::string& path, LineList& colLines);
    // Where a read of the end starts: kOverlap before the end of `held` bytes.
    static std::size_t TailStart(std::size_t held) { return held > kOverlap ? held - kOverlap : 0; }
    bool WholeReadDue(const FileStamp& stamp, TimePoint now) const;
    // False where the file does not end as the held bytes do, so that only a whole read serves.
    bool ReadTail(ReadableFile& file, LineList& colLines, std::optional<Failure>& failure);
    // Compares the file from `from` on with the held bytes, and takes in what differs and what
    // follows them; from 0 it is the whole read.
    std::optional<Failure> ReadFrom(ReadableFile& file, std::size_t from, LineList& colLines,
                                    TimePoint now, bool racy);
    // Reads from the lines' size up to the size the open saw, or the file's end where it is
    // shorter now, into the lines.
    static std::optional<Failure> ReadToEnd(ReadableFile& file, LineList& colLines);
    // After a failed read of what was appended: the lines as they were at `held`, where that
    // can still be had.
    static void BackTo(std::size_t held, LineList& colLines);
    // Notes a good read of the file from `from` on, at `now`.
    void Covered(std::size_t from, TimePoint now, bool racy);
    bool ScratchReady();

    Clock clock_;
    HeldFolder folder_;
    std::optional<FileStamp> held_;       // the file as the last good read saw it
    std::optional<FileStamp> wholeRead_;  // the file as the last good whole read saw it
    TimePoint lastWholeRead_{};
    std::optional<TimePoint> movedAt_;  // when a stamp other than the whole read's was first seen
    std::optional<Recheck> recheck_;
    bool firstRead_ = true;
    bool wholeReadWanted_ = false;
    ByteBuffer scratch_;
    bool changed_ = false;
    bool lastFailed_ = false;
};

}  // namespace varno
