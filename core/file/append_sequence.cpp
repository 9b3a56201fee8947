// A post's way into the file, the same on every system, over the system's steps (file_io.h).
#include "file/append_sequence.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "file/lock_patience.h"
#include "file/write_under_way.h"

namespace varno {
namespace {

// Takes back what a failed write or sync left of our block at the end of the file, so that
// a block is there whole or not at all (a full disk or a size limit stops a write half-way).
// Only if the file ends in exactly that part, and the part holds our bytes: a program that
// takes no lock may have appended, and where a write that failed never reached a share's
// server, another copy's block of the same length may stand where ours would have.
// Where even that fails, the file is asked afterwards what it holds.
void TakeBack(const AppendableFile& file, const WrittenBlock& block, std::size_t written) {
    if (written == 0 || file.EndOfFile().at != block.offset + written) {
        return;
    }
    const WrittenBlock part{block.path, block.file, block.offset, block.bytes.substr(0, written)};
    if (LookForBlock(part).state == Appended::InFile) {
        file.CutBackTo(block.offset);
    }
}

AppendOutcome NotInFile(std::optional<Failure> failure = std::nullopt) {
    return {Appended::NotInFile, failure, std::nullopt};
}

bool Busy(const std::optional<Failure>& lock) {
    return lock && lock->kind == FailureKind::Busy;
}

// Opens the file that the path names and takes its lock, in turn behind the posts that already
// wait, with patience (lock_patience.h).
std::optional<Failure> LockInTurn(AppendableFile& file) {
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
        while (Busy(lock)) {
            if (!file.Waiting()) {
                file.JoinWaiters();
            }
            if (!patience.Wait(file.EndOfFile().at)) {
                return patience.StoodStill()
                           ? Failure{Operation::Lock, FailureKind::HeldStill, lock->code}
                           : *lock;
            }
            lock = file.TryLock();
        }
        if (lock) {
            return lock;
        }
        if (file.StillAtPath()) {
            return std::nullopt;
        }
        // Put in an archive while the post waited: it goes to the file that now has the name.
        file.Unlock();
        const std::optional<std::uint64_t> archived = file.EndOfFile().at;
        file.Close();
        if (!patience.Wait(archived)) {
            return Failure{Operation::Lock, FailureKind::Busy};
        }
    }
}

// Lets go of the lock first, and only then of what needs no lock. A post that stood in the line
// stays there until now; that only keeps later posts behind it, as the lock does. Which file it
// was is asked afterwards too, since no rename changes that.
void LetGo(AppendableFile& file, WrittenBlock& block) {
    file.Unlock();
    file.LeaveWaiters();
    block.file = file.Identity().value_or(FileStamp{});
    file.Close();
}

// After a failure once the block was sent, only the file can say whether the block is in it:
// a share may have taken a write whose answer was lost, or lost one it had answered. The
// failure that brought it here is the one to tell where the block is not there.
AppendOutcome Settle(AppendableFile& file, WrittenBlock& block, const Failure& failure) {
    LetGo(file, block);
    AppendOutcome found = LookForBlock(block);
    if (found.state != Appended::InFile) {
        found.failure = failure;
    }
    return found;
}

// The write, the sync and the take-back, at the end the lock was taken for; then lets go.
AppendOutcome WriteBlock(AppendableFile& file, WrittenBlock block);

// How often a post starts again under a fresh lock because the end moved under the one it held.
constexpr int kFreshLocks = 3;

}  // namespace

// What is done under the lock, and why each step is there. Every other copy's post waits while
// the lock is held, and where the desktop that holds it vanishes (a closed lid, a dropped link)
// they wait until the server lets its lock go, which the admin's settings bound (README); so
// the lock is held across these steps alone, each one call to the server and nothing else: no
// pause, no other desktop's answer, nothing of this program's own.
// - Whether the path still names the file (StillAtPath): the file was opened before the lock,
//   and may have been put in an archive since, a new one made, and the lock let go (a rotation
//   holds the lock while it renames); the post belongs in the file that now has the name. Asked
//   before the lock, it would miss a rotation finished while the post waited.
// - The end of the file (EndOfFile), from the server rather than a cache: on a share the append
//   lands where this says the end is (file_io.h), and asked before the lock it could be where
//   another copy's block is about to go. It is also where a later look finds the block.
// - The end once more, right before the write: a server that restarted since the lock was taken
//   freed it, another copy may have appended meanwhile, and the client would send our write to
//   the end it knew, over that copy's block. Where it moved, the post lets go and starts again
//   under a fresh lock (what still slips between this answer and the write, the copy whose block
//   it covers puts back: recent_posts.h).
// - The write, of the whole block at once where the system takes it, so that no other copy's
//   block can land inside it.
// - The sync: until it, the block may stay in this desktop's cache (SMB with a lease that
//   caches writes, NFS until it flushes), and the next copy would ask the server for the end,
//   get the one before our block and write over it. Only a sync that went well makes the block
//   durable, and the post InFile.
// - Where the write or the sync failed, the take-back: only while the lock is held is the end
//   of the file still ours to cut, and only a part that holds our bytes is cut (one read, on
//   this failing path alone).
// The program's end lets the write, the sync and the take-back finish, within its bound, and lets
// none of them begin once it has begun (write_under_way.h).
// There is no read back under the lock otherwise: a block whose write and sync went well is in,
// and where they failed, the look (LookForBlock) needs no lock, as a block stays where it was
// written whatever others append after it. Everything else (the line of waiting posts, which file
// it was, the close, the look) comes after the lock is let go.
AppendOutcome AppendInSequence(const std::string& path, std::string_view bytes) {
    for (int lock = 1;; ++lock) {
        AppendableFile file(path);
        if (auto failed = LockInTurn(file)) {
            return NotInFile(failed);
        }
        // Without the end no write is sent, since it could land over another copy's block.
        const FileEnd end = file.EndOfFile();
        if (!end.at) {
            return NotInFile(Failure{Operation::Write, FailureKind::System, end.error});
        }
        if (file.EndOfFile().at == end.at) {
            return WriteBlock(file, WrittenBlock{path, FileStamp{}, *end.at, std::string(bytes)});
        }
        if (lock == kFreshLocks) {
            return NotInFile(Failure{Operation::Lock, FailureKind::Busy});
        }
    }
}

namespace {

AppendOutcome WriteBlock(AppendableFile& file, WrittenBlock block) {
    const std::string_view bytes = block.bytes;
    std::optional<Failure> failed;
    {
        // The program's end waits for what follows, for a while, and lets nothing of it begin.
        const WriteUnderWay write;
        if (!write.Begun()) {
            return NotInFile(Failure{Operation::Write, FailureKind::Closing});
        }
        std::size_t written = 0;
        while (written < bytes.size() && !failed) {
            const WrittenPiece piece = file.WritePiece(bytes.substr(written));
            written += piece.put;
            failed = piece.failure;
        }
        if (!failed) {
            failed = file.Sync();
        }
        if (failed) {
            // Taken back where it can be, so that the user, told it failed, can post it again
            // without doubling it.
            TakeBack(file, block, written);
        }
    }
    if (failed) {
        return Settle(file, block, *failed);
    }
    // The block is in the file once the sync went well: a close that fails after it (a share
    // may report a late failure only there) takes nothing out again.
    LetGo(file, block);
    return {Appended::InFile, std::nullopt, block};
}

}  // namespace

AppendOutcome LookForBlock(const WrittenBlock& block) {
    const ReadableFile file(block.path);
    if (const std::optional<Failure>& failed = file.OpenFailure()) {
        // A file that is gone, or is no file, holds no block; anything else may pass.
        const bool gone =
            failed->kind == FailureKind::NotRegular ||
            (failed->kind == FailureKind::System && ReasonOf(failed->code) == Reason::NotFound);
        return {gone ? Appended::NotInFile : Appended::Unknown, failed,
                gone ? std::nullopt : std::optional<WrittenBlock>(block)};
    }
    const auto unknown = [&](int code) {
        return AppendOutcome{Appended::Unknown, Failure{Operation::Read, FailureKind::System, code},
                             block};
    };
    if (const int error = file.Seek(block.offset); error != 0) {
        return unknown(error);
    }
    std::string there(block.bytes.size(), '\0');
    for (std::size_t got = 0; got < there.size();) {
        const ReadPiece piece = file.Read(there.data() + got, there.size() - got);
        if (piece.error != 0) {
            return unknown(piece.error);
        }
        if (piece.got == 0) {
            return NotInFile();
        }
        got += piece.got;
    }
    if (there != block.bytes) {
        return NotInFile();
    }
    return {Appended::InFile, std::nullopt, block};
}

}  // namespace varno
