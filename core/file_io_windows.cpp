// The message file through Windows calls: the file open for a read, and the locked append.
#include <windows.h>

#include <algorithm>
#include <new>

#include "file_io.h"
#include "lock_patience.h"
#include "utf16_windows.h"
#include "windows_calls.h"
#include "windows_errors.h"

namespace varno {
namespace {

// The same range as on Linux, so that copies on both kinds of machine exclude each other on a
// shared folder: far beyond any real end of the file, never on its data, because on an SMB
// share a lock on the data bytes makes other copies' reads fail. Only our own copies take it.
constexpr DWORD kLockStartHigh = DWORD{1} << 8;  // 2^40 = 2^8 * 2^32

// Every kind of sharing, so that our read or append never stops another copy's, nor someone
// renaming or deleting the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The largest piece one ReadFile or WriteFile call takes, well inside its 32-bit count.
constexpr std::size_t kLargestPiece = std::size_t{1} << 30;

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            Windows().CloseHandle(handle_);
        }
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Closes now and tells whether the close went well: a network share may report a
    // failed write only here.
    bool Close() {
        const BOOL closed = Windows().CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed != FALSE;
    }

private:
    HANDLE handle_;
};

int LastError() {
    return static_cast<int>(GetLastError());
}

bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A directory cannot be opened as a file at all: the open is refused as a denied access,
// which would tell the user the wrong story.
IoError FailedOpen(const std::wstring& path, int error) {
    if (error == ERROR_ACCESS_DENIED && IsDirectory(path)) {
        return IoError{IoStep::Open, kErrorDirectoryNotSupported};
    }
    return IoError{IoStep::Open, error};
}

// Only a file on a disk, local or shared: never a pipe, a console or a device.
bool IsRegularFile(HANDLE file, int& error) {
    error = 0;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info) == FALSE) {
        error = LastError();
        return false;
    }
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

enum class LockResult { Locked, NoLocks, Busy, Failed };

// The lock on the far range, released before the handle closes: the system frees the locks of
// a closed handle only when it gets round to it, and the next copy would wait for that.
class AppendLock {
public:
    explicit AppendLock(HANDLE file) : file_(file) {}
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;
    ~AppendLock() { Release(); }

    LockResult Take(int& error) {
        LockPatience patience;
        for (;;) {
            OVERLAPPED region = Region();
            if (Windows().LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                     1, 0, &region) != FALSE) {
                held_ = true;
                return LockResult::Locked;
            }
            error = LastError();
            if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
                error == ERROR_CALL_NOT_IMPLEMENTED) {
                return LockResult::NoLocks;
            }
            if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
                return LockResult::Failed;
            }
            if (!patience.Wait()) {
                return LockResult::Busy;
            }
        }
    }

    void Release() {
        if (held_) {
            OVERLAPPED region = Region();
            UnlockFileEx(file_, 0, 1, 0, &region);
            held_ = false;
        }
    }

private:
    static OVERLAPPED Region() {
        OVERLAPPED region{};
        region.Offset = 0;
        region.OffsetHigh = kLockStartHigh;
        return region;
    }

    HANDLE file_;
    bool held_ = false;
};

}  // namespace

const int ReadableFile::kTooLarge = ERROR_FILE_TOO_LARGE;
const int ReadableFile::kNoMemory = ERROR_NOT_ENOUGH_MEMORY;

ReadableFile::ReadableFile(const std::string& path) {
    const std::wstring widePath = WidenUtf8(path);
    const HANDLE file = CreateFileW(widePath.c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const IoError failed = FailedOpen(widePath, LastError());
        failure_ = failed.code == kErrorDirectoryNotSupported
                       ? IoError{IoStep::NotRegular, failed.code}
                       : failed;
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    // Only a file on a disk, local or shared: never a pipe, a console or a device.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        failure_ = IoError{IoStep::NotRegular};
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO times{};
    if (GetFileInformationByHandle(file, &info) == FALSE ||
        GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times) == FALSE) {
        failure_ = IoError{IoStep::Open, LastError()};
        return;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        failure_ = IoError{IoStep::NotRegular};
        return;
    }
    const auto joined = [](DWORD high, DWORD low) {
        return std::uint64_t{high} << 32 | std::uint64_t{low};
    };
    stamp_ = FileStamp{info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow),
                       joined(info.nFileSizeHigh, info.nFileSizeLow), times.LastWriteTime.QuadPart,
                       times.ChangeTime.QuadPart};
}

ReadableFile::~ReadableFile() {
    if (handle_ != -1) {
        Windows().CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

int ReadableFile::Seek(std::uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), to, nullptr, FILE_BEGIN) == FALSE
               ? LastError()
               : 0;
}

ReadPiece ReadableFile::Read(char* into, std::size_t room) {
    const auto wanted = static_cast<DWORD>(std::min(room, kLargestPiece));
    DWORD got = 0;
    if (Windows().ReadFile(reinterpret_cast<HANDLE>(handle_), into, wanted, &got, nullptr) ==
        FALSE) {
        return ReadPiece{0, LastError()};
    }
    return ReadPiece{got, 0};
}

std::optional<IoError> AppendWhole(const std::string& path, std::string_view bytes) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes the system put each write at the end of
    // the file as it is at that moment; an ordinary write handle would write where it last
    // sought, over anything another machine appended meanwhile. FILE_READ_DATA is there only
    // because a handle without any data access may not take a byte-range lock.
    const std::wstring widePath = WidenUtf8(path);
    FileHandle file(CreateFileW(widePath.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return FailedOpen(widePath, LastError());
    }
    int error = 0;
    if (!IsRegularFile(file.get(), error)) {
        return IoError{error != 0 ? IoStep::Open : IoStep::NotRegular, error};
    }
    AppendLock lock(file.get());
    switch (lock.Take(error)) {
        case LockResult::Locked:
        case LockResult::NoLocks:
            break;
        case LockResult::Busy:
            return IoError{IoStep::Busy, error};
        case LockResult::Failed:
            return IoError{IoStep::Lock, error};
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto piece = static_cast<DWORD>(std::min(bytes.size() - written, kLargestPiece));
        DWORD put = 0;
        if (Windows().WriteFile(file.get(), bytes.data() + written, piece, &put, nullptr) ==
            FALSE) {
            return IoError{IoStep::Write, LastError()};
        }
        if (put == 0) {
            return IoError{IoStep::Write, ERROR_WRITE_FAULT};
        }
        written += put;
    }
    if (Windows().FlushFileBuffers(file.get()) == FALSE) {
        return IoError{IoStep::Sync, LastError()};
    }
    lock.Release();
    if (!file.Close()) {
        return IoError{IoStep::Close, LastError()};
    }
    return std::nullopt;
}

}  // namespace varno
