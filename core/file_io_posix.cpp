// The message file through POSIX calls: the file open for a read, and the locked append.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "file_io.h"
#include "lock_patience.h"
#include "posix_calls.h"

namespace varno {
namespace {

// The lock lies far beyond any real end of the file, never on its data: on an SMB share a
// lock on the data bytes makes other copies' reads fail. Only our own copies take it.
constexpr off_t kLockStart = off_t{1} << 40;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            Posix().close(fd_);
        }
    }
    int get() const { return fd_; }
    // Closes now and tells whether the close went well: a network share may report a
    // failed write only here.
    int Close() {
        const int result = Posix().close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Whether `fd` is a regular file, and its size by the way: one call, since every poll asks.
bool IsRegularFile(int fd, int& error, std::size_t* size = nullptr) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        error = errno;
        return false;
    }
    error = 0;
    if (size != nullptr) {
        *size = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    }
    return S_ISREG(info.st_mode);
}

// The end of the file before our write, or -1 if it cannot be known.
off_t EndOfFile(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 ? info.st_size : -1;
}

// Takes back what a failed write or sync left of our block at the end of the file, so that
// a block is there whole or not at all (a full disk or a size limit stops a write half-way).
// Only if the file holds exactly that part: a program that takes no lock may have appended.
void TakeBack(int fd, off_t before, std::size_t written) {
    if (before < 0 || written == 0 || EndOfFile(fd) != before + static_cast<off_t>(written)) {
        return;
    }
    while (ftruncate(fd, before) != 0 && errno == EINTR) {
    }
}

enum class LockResult { Locked, NoLocks, Busy, Failed };

LockResult LockForAppend(int fd, int& error) {
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = kLockStart;
    region.l_len = 1;
    int command = F_OFD_SETLK;
    LockPatience patience;
    for (;;) {
        if (fcntl(fd, command, &region) == 0) {
            return LockResult::Locked;
        }
        error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EINVAL && command == F_OFD_SETLK) {
            // A kernel without open-file-description locks: a process lock does as well here,
            // since this copy holds one open of the file at a time.
            command = F_SETLK;
            continue;
        }
        if (error == ENOLCK) {
            return LockResult::NoLocks;
        }
        if (error != EAGAIN && error != EACCES) {
            return LockResult::Failed;
        }
        if (!patience.Wait()) {
            return LockResult::Busy;
        }
    }
}

}  // namespace

const int ReadableFile::kTooLarge = EFBIG;
const int ReadableFile::kNoMemory = ENOMEM;

ReadableFile::ReadableFile(const std::string& path) {
    // Without blocking, so that a FIFO in place of the file cannot hang the window.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        failure_ = IoError{IoStep::Open, errno};
        return;
    }
    handle_ = fd;
    // One call, since every poll asks: whether it is a regular file, and which state of it.
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        failure_ = IoError{IoStep::Open, errno};
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        failure_ = IoError{IoStep::NotRegular};
        return;
    }
    const auto nanoseconds = [](const timespec& time) {
        return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
    };
    stamp_ =
        FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                  info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0,
                  nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

ReadableFile::~ReadableFile() {
    if (handle_ >= 0) {
        Posix().close(static_cast<int>(handle_));
    }
}

int ReadableFile::Seek(std::uint64_t offset) {
    return lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

ReadPiece ReadableFile::Read(char* into, std::size_t room) {
    for (;;) {
        const ssize_t got = Posix().read(static_cast<int>(handle_), into, room);
        if (got >= 0) {
            return ReadPiece{static_cast<std::size_t>(got), 0};
        }
        if (errno != EINTR) {
            return ReadPiece{0, errno};
        }
    }
}

std::optional<IoError> AppendWhole(const std::string& path, std::string_view bytes) {
    // O_APPEND makes the system put each write at the end; O_NONBLOCK keeps a FIFO
    // without a reader from hanging the open.
    FileDescriptor file(open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        return IoError{IoStep::Open, errno};
    }
    int error = 0;
    if (!IsRegularFile(file.get(), error)) {
        return IoError{error != 0 ? IoStep::Open : IoStep::NotRegular, error};
    }
    switch (LockForAppend(file.get(), error)) {
        case LockResult::Locked:
        case LockResult::NoLocks:
            break;
        case LockResult::Busy:
            return IoError{IoStep::Busy, error};
        case LockResult::Failed:
            return IoError{IoStep::Lock, error};
    }
    const off_t before = EndOfFile(file.get());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put =
            Posix().write(file.get(), bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            const int code = put < 0 ? errno : EIO;
            TakeBack(file.get(), before, written);
            return IoError{IoStep::Write, code};
        }
        written += static_cast<std::size_t>(put);
    }
    if (Posix().fsync(file.get()) != 0) {
        const int code = errno;
        // The block is reported as not saved, so it must not stay: the user posts it again.
        TakeBack(file.get(), before, written);
        return IoError{IoStep::Sync, code};
    }
    if (file.Close() != 0) {
        return IoError{IoStep::Close, errno};
    }
    return std::nullopt;
}

}  // namespace varno
