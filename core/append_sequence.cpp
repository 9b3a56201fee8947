// A post's way into the file, the same on every system, over the system's steps (file_io.h).
#include "append_sequence.h"

#include <cstddef>
#include <cstdint>

#include "file_io.h"
#include "lock_patience.h"

namespace varno {
namespace {

// Takes back what a failed write or sync left of our block at the end of the file, so that
// a block is there whole or not at all (a full disk or a size limit stops a write half-way).
// Only if the file holds exactly that part: a program that takes no lock may have appended.
// Where even that fails, the failure that brought it here is the one to tell.
void TakeBack(const AppendableFile& file, std::optional<std::uint64_t> before,
              std::size_t written) {
    if (!before || written == 0 || file.EndOfFile() != *before + written) {
        return;
    }
    file.CutBackTo(*before);
}

bool Busy(const std::optional<Failure>& lock) {
    return lock && lock->kind == FailureKind::Busy;
}

}  // namespace

std::optional<Failure> AppendInSequence(const std::string& path, std::string_view bytes) {
    AppendableFile file(path);
    LockPatience patience;
    for (;;) {
        if (auto failed = file.Open()) {
            return failed;
        }
        // Behind the posts that already wait, rather than past them: taking the lock the
        // moment it is let go would let one busy copy post again and again while a post that
        // has waited longer runs out of patience.
        std::optional<Failure> lock =
            file.OthersWaiting() ? Failure{Operation::Lock, FailureKind::Busy} : file.TryLock();
        if (Busy(lock)) {
            file.JoinWaiters();
            do {
                if (!patience.Wait(file.EndOfFile())) {
                    return lock;
                }
                lock = file.TryLock();
            } while (Busy(lock));
            file.LeaveWaiters();
        }
        if (lock) {
            return lock;
        }
        if (file.StillAtPath()) {
            break;
        }
        // Renamed away while we waited, as when the file is put in an archive and a new one
        // made: the post belongs in the file that now has the name, never in the archive.
        const std::optional<std::uint64_t> archived = file.EndOfFile();
        file.Unlock();
        file.Close();
        if (!patience.Wait(archived)) {
            return Failure{Operation::Lock, FailureKind::Busy};
        }
    }
    // Taken under the lock, and from the file system rather than a cache: on a share the
    // append lands where this says the end is (file_io.h).
    const std::optional<std::uint64_t> before = file.EndOfFile();
    std::size_t written = 0;
    while (written < bytes.size()) {
        const WrittenPiece piece = file.WritePiece(bytes.substr(written));
        written += piece.put;
        if (piece.failure) {
            TakeBack(file, before, written);
            return piece.failure;
        }
    }
    if (auto failed = file.Sync()) {
        // The block is reported as not saved, so it must not stay: the user posts it again.
        TakeBack(file, before, written);
        return failed;
    }
    file.Unlock();
    return file.Close();
}

}  // namespace varno
