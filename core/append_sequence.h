// The append both systems share: open, lock with patience, make sure the locked file is still
// the one the path names, write the block, make it durable, and take back what a failure left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "file_io.h"
#include "lock_patience.h"

namespace varno {

enum class LockTry {
    Locked,
    NoLocks,  // the file system keeps no locks: the post goes on without one
    Held,     // another copy holds it: wait and try again
    Failed,
};

struct WrittenPiece {
    std::size_t put = 0;  // what the system says it wrote, on a failure too
    int error = 0;        // the system's code where the write failed
};

// Takes back what a failed write or sync left of our block at the end of the file, so that
// a block is there whole or not at all (a full disk or a size limit stops a write half-way).
// Only if the file holds exactly that part: a program that takes no lock may have appended.
template <typename File>
void TakeBack(File& file, std::int64_t before, std::size_t written) {
    if (before < 0 || written == 0 ||
        file.EndOfFile() != before + static_cast<std::int64_t>(written)) {
        return;
    }
    file.CutBackTo(before);
}

// Appends `bytes` to the file at `path` through `File`, a system's steps over one path:
//   File(path)          names the file; nothing is opened yet
//   Open()              opens the path for appending, creating a missing file; only a
//                       regular file will do
//   TryLock(error)      one try at the lock on kLockOffset
//   StillAtPath()       whether the path still names the file that was opened
//   Unlock(), Close()   Close gives the system's code, 0 if it went well
//   EndOfFile()         the file's size, -1 if it cannot be known
//   WritePiece(rest)    one write of the start of `rest`, at the end of the file; a write
//                       that puts nothing is a failure with its own code
//   Sync()              the system's code, 0 once the block is on the disk
//   CutBackTo(size)     shortens the file to `size`
template <typename File>
std::optional<Failure> AppendInSequence(const std::string& path, std::string_view bytes) {
    File file(path);
    LockPatience patience;
    for (;;) {
        if (auto failed = file.Open()) {
            return failed;
        }
        int error = 0;
        LockTry lock = file.TryLock(error);
        while (lock == LockTry::Held) {
            if (!patience.Wait()) {
                return Failure{Operation::Lock, FailureKind::Busy, error};
            }
            lock = file.TryLock(error);
        }
        if (lock == LockTry::Failed) {
            return Failure{Operation::Lock, FailureKind::System, error};
        }
        if (file.StillAtPath()) {
            break;
        }
        // Renamed away while we waited, as when the file is put in an archive and a new one
        // made: the post belongs in the file that now has the name, never in the archive.
        file.Unlock();
        file.Close();
        if (!patience.Wait()) {
            return Failure{Operation::Lock, FailureKind::Busy};
        }
    }
    const std::int64_t before = file.EndOfFile();
    std::size_t written = 0;
    while (written < bytes.size()) {
        const WrittenPiece piece = file.WritePiece(bytes.substr(written));
        written += piece.put;
        if (piece.error != 0) {
            TakeBack(file, before, written);
            return Failure{Operation::Write, FailureKind::System, piece.error};
        }
    }
    if (const int error = file.Sync(); error != 0) {
        // The block is reported as not saved, so it must not stay: the user posts it again.
        TakeBack(file, before, written);
        return Failure{Operation::Sync, FailureKind::System, error};
    }
    file.Unlock();
    if (const int error = file.Close(); error != 0) {
        return Failure{Operation::Close, FailureKind::System, error};
    }
    return std::nullopt;
}

}  // namespace varno
