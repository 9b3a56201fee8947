// The operating system's side of the message file: the file open for a read, one locked append.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "failure.h"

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

struct ReadPiece {
    std::size_t got = 0;  // 0 at the end of the file
    int error = 0;        // the system's code where the read failed
};

// The message file open for one read, and closed again when this goes. Only a regular file
// opens: anything else (a directory, a FIFO, a device) could block a read or run on without end.
class ReadableFile {
public:
    explicit ReadableFile(const std::string& path);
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
#if defined(_WIN32)
    void* handle_ = nullptr;  // the file's HANDLE; null while it is not open
#else
    int fd_ = -1;
#endif
    std::optional<Failure> failure_;
    FileStamp stamp_;
};

// Appends `bytes` with one write, under a lock that only our copies take, and makes it durable.
std::optional<Failure> AppendWhole(const std::string& path, std::string_view bytes);

// Files larger than this are refused: the whole file is held in memory and read again after
// any change that is not an append, and a hostile or sparse file must not take all memory.
inline constexpr std::size_t kLargestReadableFile = std::size_t{1} << 30;

}  // namespace varno
