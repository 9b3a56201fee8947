// The operating system's side of the message file: the file open for a read, and the file open
// for one append, each as a few small steps that every system takes its own way
// (file_io_posix.cpp, file_io_windows.cpp). The steps are put in order once for all systems:
// the read, which decides how much of the file a poll reads, in incremental_reader.cpp, and the
// append in append_sequence.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "file/failure.h"
#include "system/file_handle.h"

#if !defined(_WIN32)
struct flock;
#endif

namespace varno {

// Which file, and which state of it: what a poll compares to tell whether anything changed.
struct FileStamp {
    std::uint64_t volume = 0;  // the device, or the volume's serial number
    std::uint64_t file = 0;    // the inode, or the file index
    std::uint64_t size = 0;
    // The last write and the last change (of the bytes or the attributes), in the system's
    // own finest unit; a change that sets the write time back still moves the change time.
    std::int64_t written = 0;
    std::int64_t changed = 0;

    bool operator==(const FileStamp&) const = default;
    bool SameFile(const FileStamp& other) const {
        return volume == other.volume && file == other.file;
    }
};

// Whether either of the stamp's times lies less than `span` before this machine's clock, or
// after it. On a share the times come from the server's clock, which need not agree with ours:
// only a generous span tells a file that has stood for long from one that may still be changing.
bool ChangedWithin(const FileStamp& stamp, std::chrono::seconds span);

struct ReadPiece {
    std::size_t got = 0;  // 0 at the end of the file
    int error = 0;        // the system's code where the read failed
};

// The message file's folder, as one reader holds it from one read to the next: open where an
// open of the file relative to it spares the server work and leads only where the path leads
// (file_io_posix.cpp says where); elsewhere, and on Windows, nothing is held.
struct HeldFolder {
    std::string path;     // the folder, as the file's path names it
    FileHandle handle;    // the folder, where it is held
    bool judged = false;  // whether the folder at `path` was looked at
};

// The message file open for one read, and closed again when this goes. Only a regular file
// opens: anything else (a directory, a FIFO, a device) could block a read or run on without end.
class ReadableFile {
public:
    // With `folder`, the file is opened relative to the folder held there, where one is.
    explicit ReadableFile(const std::string& path, HeldFolder* folder = nullptr);
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // Why the file did not open as a regular file; nothing else may be used then.
    const std::optional<Failure>& OpenFailure() const { return failure_; }
    // As the system gave it at the open, before anything was read.
    const FileStamp& Stamp() const { return stamp_; }

    // The system's code where going to `offset` failed, else 0.
    int Seek(std::uint64_t offset) const;
    ReadPiece Read(char* into, std::size_t room) const;

private:
    FileHandle file_;
    std::optional<Failure> failure_;
    FileStamp stamp_;
};

// Where the file ends, as the system answered.
struct FileEnd {
    std::optional<std::uint64_t> at;  // nothing where it could not tell
    int error = 0;                    // the system's code then
};

struct WrittenPiece {
    std::size_t put = 0;  // what the system says it wrote, on a failure too
    std::optional<Failure> failure;
};

// The message file open for one append; its lock let go and the file closed when this goes.
// Each step that can fail says so as a Failure; the steps that only help another copy along
// (the line of waiters, the unlock before the close) go on quietly where the system refuses.
class AppendableFile {
public:
    // Names the file; nothing is opened yet.
    explicit AppendableFile(std::string path);
    ~AppendableFile() {
        LeaveWaiters();
        Unlock();
    }
    AppendableFile(const AppendableFile&) = delete;
    AppendableFile& operator=(const AppendableFile&) = delete;

    // Opens the path for appending, making a missing file; only a regular file will do. Each
    // write then lands at the end of the file as it is at that moment. A file system whose
    // locks never leave this machine is refused, since there the lock cannot keep posts apart.
    std::optional<Failure> Open();
    // Whether other posts are waiting for the lock (kWaitOffset, lock_region.h): a post that
    // comes later lines up behind them.
    bool OthersWaiting();
    // Takes a place in the line of waiting posts, to show other copies that this post waits,
    // until LeaveWaiters. Where no place could be taken (all held, or taken for a moment by
    // another copy's look at the line), the post is not in the line and may try again.
    void JoinWaiters();
    bool Waiting() const { return waitPlace_.has_value(); }
    void LeaveWaiters();
    // One try at the lock on kLockOffset (lock_region.h). Busy where another copy holds it;
    // nothing where it is taken, or where the file system keeps no locks at all, so that the
    // post goes on without one.
    std::optional<Failure> TryLock();
    // Whether the path still names the file that was opened, as the file system itself
    // answers it now (a network client's cached answer would let a rotation slip past).
    bool StillAtPath();
    void Unlock();
    std::optional<Failure> Close();
    // The file's size as the file system knows it now, fetched from the server on a share
    // (a cached size would put the append over another machine's). The next write lands there.
    FileEnd EndOfFile() const;
    // Which file is open, by its volume and index alone; nothing where the system cannot say.
    std::optional<FileStamp> Identity() const;
    // One write of the start of `rest`, at the end of the file; a write that puts nothing is
    // a failure with its own code.
    WrittenPiece WritePiece(std::string_view rest) const;
    // Done once the bytes are on the disk.
    std::optional<Failure> Sync() const;
    // Shortens the file to `size`.
    std::optional<Failure> CutBackTo(std::uint64_t size) const;

private:
    std::string path_;
    FileHandle file_;
#if !defined(_WIN32)
    // One lock command on `region` (a test of it where `test`), as the kernel has them: the
    // system's code, 0 where it went well.
    int LockCall(bool test, ::flock& region);

    // Locks of the open file description, until the kernel says that it has none.
    bool descriptionLocks_ = true;
#endif
    // Which file was opened, as its open found it: told again by StillAtPath under the lock,
    // it would cost a round trip there.
    FileStamp opened_;
#if !defined(_WIN32)
    // Whether the file and its folder lie on the SMB client, which asks the server about a
    // name by its whole path: StillAtPath needs no fresh look at the folder there.
    bool nameAskedByPath_ = false;
#endif
#if defined(_WIN32)
    // The attributes' open of the path that StillAtPath made, kept until the file closes: on a
    // share its close is one more round trip that the lock need not wait for.
    FileHandle named_;
#endif
    bool locked_ = false;
    std::optional<std::int64_t> waitPlace_;  // the byte of the line that this post holds
};

// Files larger than this are refused: the list's index keeps its offsets in 32 bits, and the
// whole file is read again after any change that is not an append, which a hostile or sparse
// file of any size must not make endless.
inline constexpr std::size_t kLargestReadableFile = std::size_t{1} << 30;

}  // namespace varno
