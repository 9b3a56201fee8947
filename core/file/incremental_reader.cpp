// The reads and the choice between them, the same on every system: only the opening and the
// reading of the file are the system's own (file_io.h).
#include "file/incremental_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace varno {

IncrementalReader::IncrementalReader(Clock clock) : clock_(std::move(clock)) {}

std::chrono::seconds IncrementalReader::WholeReadInterval(std::uint64_t size) {
    const std::chrono::seconds spread(static_cast<std::int64_t>(
        size / kWholeReadBytesPerSecond + (size % kWholeReadBytesPerSecond != 0 ? 1 : 0)));
    return std::max<std::chrono::seconds>(kShortestWholeReadInterval, spread);
}

std::optional<Failure> IncrementalReader::Refresh(const std::string& path, LineList& colLines) {
    // A read that failed half-way may have taken in bytes that the caller, seeing the failure,
    // did not show; the next read then finds nothing new, and they would stay unshown until
    // the file changed again.
    if (!lastFailed_) {
        changed_ = false;
    }
    std::optional<Failure> failure = Update(path, colLines);
    lastFailed_ = failure.has_value();
    return failure;
}

std::optional<Failure> IncrementalReader::Update(const std::string& path, LineList& colLines) {
    // Opened at every read even when nothing changed: the open is what makes a network file
    // system fetch the file's attributes afresh.
    ReadableFile file(path, &folder_);
    if (file.OpenFailure()) {
        return file.OpenFailure();
    }
    const FileStamp& stamp = file.Stamp();
    const TimePoint now = clock_();
    // Whether the stamp may still be in the tick of the change it shows, judged without this
    // machine's clock, since a share's times come from the server's: a read that takes in a
    // stamp other than the one held follows a change made since the last poll, so it is taken
    // as made a moment ago. The first read has no stamp before it; there the file's time is set
    // against our clock, with room for clocks an hour apart. Where a server's clock lags further
    // behind, a rewrite in the very tick before start-up waits for a later change to bring the
    // whole read. And while a second look waits, the change it waits for may still be in its
    // tick: a whole read on the beat taken then holds the same stamp, and must not take it as
    // one that has settled.
    const bool racy =
        (held_ ? stamp != *held_ : !firstRead_ || ChangedWithin(stamp, kClocksMayDisagreeBy)) ||
        (recheck_ && now < recheck_->due);
    firstRead_ = false;
    if (wholeRead_ && stamp != *wholeRead_ && !movedAt_) {
        movedAt_ = now;
    }
    try {
        if (held_ && stamp == *held_) {
            // Nothing that the stamp can show: only the whole read on its beat, or the second
            // look at a change, can be due.
            if (WholeReadDue(stamp, now)) {
                return ReadFrom(file, 0, colLines, now, racy);
            }
            if (recheck_ && now >= recheck_->due) {
                return ReadFrom(file, std::min(recheck_->from, colLines.Size()), colLines, now,
                                false);
            }
            return std::nullopt;
        }
        // Grown, or only its times moved, as they do on an SMB share a while after another
        // machine's write: where the held end is still there, only what follows it is read, and
        // an edit further back is left to the whole read on its beat. Reading the whole file at
        // every change of times would send every copy's whole history over the network after
        // every post.
        if (held_ && !WholeReadDue(stamp, now) && stamp.SameFile(*held_) &&
            stamp.size >= colLines.Size()) {
            const std::size_t held = colLines.Size();
            std::optional<Failure> failure;
            if (ReadTail(file, colLines, failure)) {
                if (!failure) {
                    held_ = stamp;
                    Covered(held, now, racy);
                }
                return failure;
            }
            if (failure) {
                return failure;
            }
        }
        return ReadFrom(file, 0, colLines, now, racy);
    } catch (const std::bad_alloc&) {
        // Only the split can get here; it has left the lines half made.
        colLines.Clear();
        held_.reset();
        changed_ = true;
        return Failure{Operation::Read, FailureKind::NoMemory};
    }
}

bool IncrementalReader::WholeReadDue(const FileStamp& stamp, TimePoint now) const {
    if (wholeReadWanted_) {
        return true;
    }
    if (!wholeRead_ || !movedAt_) {
        return !wholeRead_;  // while the stamp stands as the last whole read saw it, none
    }
    // On this copy's own beat, counted from its last whole read, and not at the first change
    // after a quiet spell: every copy sees one post at once, and all of them reading the whole
    // file from the server in that moment is what the interval is there to spread.
    const std::chrono::seconds interval = WholeReadInterval(stamp.size);
    const auto beats = (*movedAt_ - lastWholeRead_) / interval + 1;
    return now >= lastWholeRead_ + beats * interval;
}

// What a write within the tick of a change could still alter without moving the stamp: it keeps
// the size, so it is no append and no cut, but bytes written over in place. This program only
// appends, and where its own bytes change after the size that brings them is seen, they are the
// bytes of that append: a writer's cache that sets the end of the file before it sends the pages
// (as Windows' does), or pages that reach the server out of order, leave the new part in the
// file at its full size with some of it not yet written. So the second look reads again from
// `from`, where the bytes that a read took in begin, to the end: after a read of the end, from
// the held end on, not the overlap, which was there before the change; after a whole read, the
// last kOverlap bytes, where the tick's posts landed. Anything else written over in place in the
// tick is another program's edit; that is what the whole read on the beat is for, so a whole
// read that may have taken in such a stamp does not count as one that saw the file settle, and
// the next one still comes on the beat.
void IncrementalReader::Covered(std::size_t from, TimePoint now, bool racy) {
    if (racy) {
        // A check still waiting for an earlier change takes this one in and waits for its
        // tick: every change then costs one more read of its part at most. In a run of changes
        // closer than a tick the check waits for the last; each of them moved the stamp, so
        // whatever hid in an earlier one's part beyond a later one's is a rewrite among growth,
        // which the next whole read finds.
        recheck_ = Recheck{recheck_ ? std::min(recheck_->from, from) : from, now + kFileClockTick};
    } else if (recheck_ && now >= recheck_->due && from <= recheck_->from) {
        recheck_.reset();
    }
}

namespace {

// Reads `room` bytes into `into` unless the file ends first: the bytes got, and the system's code
// where a read failed.
ReadPiece ReadFully(ReadableFile& file, char* into, std::size_t room) {
    ReadPiece whole;
    while (whole.got < room) {
        const ReadPiece piece = file.Read(into + whole.got, room - whole.got);
        if (piece.error != 0) {
            whole.error = piece.error;
            return whole;
        }
        if (piece.got == 0) {
            break;
        }
        whole.got += piece.got;
    }
    return whole;
}

}  // namespace

bool IncrementalReader::ReadTail(ReadableFile& file, LineList& colLines,
                                 std::optional<Failure>& failure) {
    const std::size_t held = colLines.Size();
    // Where a cut left less of the end held than the overlap, what is held is compared.
    const std::size_t from = std::max(TailStart(held), colLines.HeldFrom());
    if (from == held && held > 0) {
        return false;  // nothing of the end held to compare: only a whole read serves
    }
    if (const int error = file.Seek(from)) {
        failure = Failure{Operation::Read, FailureKind::System, error};
        return false;
    }
    if (!ScratchReady()) {
        failure = Failure{Operation::Read, FailureKind::NoMemory};
        return false;
    }
    const ReadPiece piece = ReadFully(file, scratch_.data(), held - from);
    if (piece.error != 0) {
        failure = Failure{Operation::Read, FailureKind::System, piece.error};
        return false;
    }
    if (piece.got < held - from ||
        std::memcmp(scratch_.data(), colLines.HeldBytes().data() + (from - colLines.HeldFrom()),
                    held - from) != 0) {
        return false;  // shorter than the held bytes after all, or other bytes
    }
    failure = ReadToEnd(file, colLines);
    if (failure) {
        BackTo(held, colLines);
    }
    changed_ = changed_ || colLines.Size() > held;
    colLines.Trim();
    return true;
}

std::optional<Failure> IncrementalReader::ReadFrom(ReadableFile& file, std::size_t from,
                                                   LineList& colLines, TimePoint now, bool racy) {
    const std::uint64_t end = file.Stamp().size;
    if (end > kLargestReadableFile) {
        return Failure{Operation::Read, FailureKind::TooLarge};
    }
    constexpr std::size_t kPiece = LineList::kPiece;
    const std::size_t held = colLines.Size();
    const std::size_t heldFrom = colLines.HeldFrom();
    const std::size_t compared = std::min<std::size_t>(held, end);
    from = std::min<std::size_t>(from, end);
    // Where the bytes are no longer held, the file is compared with the digests of whole pieces.
    std::size_t at = from < heldFrom ? from / kPiece * kPiece : from;
    if (const int error = file.Seek(at)) {
        return Failure{Operation::Read, FailureKind::System, error};
    }
    if (compared > at && !ScratchReady()) {
        return Failure{Operation::Read, FailureKind::NoMemory};
    }
    // Compared a chunk at a time in a small buffer, so that the file is never held whole.
    std::size_t differs = compared;  // the held bytes past the size at the open are gone
    bool takenIn = false;            // what differs was taken in from the compared chunk
    std::optional<Failure> failure;
    while (at < compared) {
        const bool byDigest = at < heldFrom;
        const std::size_t room = std::min(kCompareChunk, (byDigest ? heldFrom : compared) - at);
        if (byDigest && at + kPiece > compared) {
            differs = at;  // the file now ends within a piece whose bytes are not held
            break;
        }
        const std::size_t wanted = std::min(room, compared - at);
        const ReadPiece piece = ReadFully(file, scratch_.data(), wanted);
        std::size_t same = 0;
        if (byDigest) {
            while (same + kPiece <= piece.got && LineList::Digest(scratch_.data() + same, kPiece) ==
                                                     colLines.PieceDigest((at + same) / kPiece)) {
                same += kPiece;
            }
            if (piece.error != 0 && same + kPiece > piece.got) {
                same = piece.got;  // no whole piece left to tell a difference by
            }
        } else {
            const char* heldBytes = colLines.HeldBytes().data() + (at - heldFrom);
            // memcmp first: it is the library's vector loop, where std::mismatch goes a byte at
            // a time, and a piece nearly always matches.
            same = std::memcmp(scratch_.data(), heldBytes, piece.got) == 0
                       ? piece.got
                       : static_cast<std::size_t>(
                             std::mismatch(scratch_.data(), scratch_.data() + piece.got, heldBytes)
                                 .first -
                             scratch_.data());
        }
        if (piece.error != 0) {
            failure = Failure{Operation::Read, FailureKind::System, piece.error};
            if (same == piece.got) {
                return failure;  // nothing found that differs: the lines stay as they were
            }
        }
        if (same < piece.got || piece.got < wanted) {
            differs = at + same;
            if (!byDigest) {
                // The bytes from the difference on are the file's: taken in as they were read.
                colLines.CutAt(differs);
                colLines.Append(std::string_view(scratch_.data() + same, piece.got - same));
                takenIn = true;
            }
            break;
        }
        at += piece.got;
    }
    if (differs < held) {
        changed_ = true;
        if (!takenIn) {
            // From the difference, where the bytes before it are held as far back as a read
            // after an append compares them; else from a whole piece before it, so that they are
            // again.
            colLines.CutAt(differs >= heldFrom + kOverlap ? differs
                           : differs >= kPiece            ? differs - kPiece
                                                          : 0);
            if (const int error = failure ? 0 : file.Seek(colLines.Size())) {
                failure = Failure{Operation::Read, FailureKind::System, error};
            }
        }
    }
    if (!failure) {
        failure = ReadToEnd(file, colLines);
    }
    if (failure) {
        if (differs < held) {
            // What was held from there on is gone: what was read is what is left.
            held_.reset();
        } else {
            BackTo(held, colLines);
        }
        changed_ = changed_ || colLines.Size() != held;
        colLines.Trim();
        return failure;
    }
    const std::size_t size = colLines.Size();
    changed_ = changed_ || size != held;
    colLines.Trim();
    if (size == 0) {
        held_.reset();
        return Failure{Operation::Read, FailureKind::Empty};
    }
    held_ = file.Stamp();
    if (from == 0) {
        wholeRead_ = file.Stamp();
        lastWholeRead_ = now;
        wholeReadWanted_ = false;
        // A stamp that may still have been in its tick is not one that this read saw settle:
        // the next whole read comes on the beat, as after a change (Covered).
        movedAt_ = racy ? std::optional<TimePoint>(now) : std::nullopt;
        Covered(racy ? TailStart(size) : 0, now, racy);
        return std::nullopt;
    }
    Covered(from, now, racy);
    return std::nullopt;
}

void IncrementalReader::BackTo(std::size_t held, LineList& colLines) {
    // Where the part read before the failure was longer than the end the list keeps, the bytes
    // to cut back within are gone; what was read is the file's all the same, and stays.
    if (colLines.Size() > held && held >= colLines.HeldFrom()) {
        colLines.CutAt(held);
    }
}

bool IncrementalReader::ScratchReady() {
    try {
        scratch_.Reserve(kCompareChunk);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::optional<Failure> IncrementalReader::ReadToEnd(ReadableFile& file, LineList& colLines) {
    // No further than the size the open saw: on a slow link a file that others keep appending
    // to would otherwise keep one read going for as long as they write (one poll took 21.8 s in
    // 24 reads so). What they add is the next poll's, which its stamp shows.
    const std::uint64_t end = file.Stamp().size;
    if (end > kLargestReadableFile) {
        return Failure{Operation::Read, FailureKind::TooLarge};
    }
    // A piece at a time, taken in as it comes: the list keeps only the end of what it reads.
    while (colLines.Size() < end) {
        const std::size_t room = std::min<std::size_t>(kReadPiece, end - colLines.Size());
        char* into = nullptr;
        try {
            into = colLines.AppendRoom(room);
        } catch (const std::bad_alloc&) {
            return Failure{Operation::Read, FailureKind::NoMemory};
        }
        const ReadPiece piece = file.Read(into, room);
        if (piece.error != 0) {
            return Failure{Operation::Read, FailureKind::System, piece.error};
        }
        if (piece.got == 0) {
            return std::nullopt;  // shorter now than at the open
        }
        colLines.Appended(piece.got);
    }
    return std::nullopt;
}

}  // namespace varno
