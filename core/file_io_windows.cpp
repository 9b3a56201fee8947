// The message file through Windows calls: the calls a test may replace, the file open for a
// read, the locked append, and which of our reasons each system code is.
#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "file_io.h"
#include "lock_region.h"
#include "utf16_windows.h"
#include "windows_calls.h"
#include "windows_errors.h"

namespace varno {

WindowsCalls& Windows() {
    static WindowsCalls calls{::CreateFileW,  ::ReadFile,
                              ::WriteFile,    ::FlushFileBuffers,
                              ::CloseHandle,  ::LockFileEx,
                              ::UnlockFileEx, ::GetFileSizeEx,
                              ::SetEndOfFile, ::GetFileInformationByHandleEx};
    return calls;
}

namespace {

// Every kind of sharing, so that our read or append never stops another copy's, nor someone
// renaming or deleting the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The largest piece one ReadFile or WriteFile call takes, well inside its 32-bit count.
constexpr std::size_t kLargestPiece = std::size_t{1} << 30;

int LastError() {
    return static_cast<int>(GetLastError());
}

bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A directory cannot be opened as a file at all: the open is refused as a denied access,
// which would tell the user the wrong story. Said as POSIX says it: to a read a folder is one
// more thing that is not a regular file, to an append the system's refusal names the folder.
Failure FailedOpen(Operation operation, const std::wstring& path, int error) {
    if (error == ERROR_ACCESS_DENIED && IsDirectory(path)) {
        return Failure{
            operation,
            operation == Operation::OpenToRead ? FailureKind::NotRegular : FailureKind::System,
            kErrorDirectoryNotSupported};
    }
    return Failure{operation, FailureKind::System, error};
}

// Only a file on a disk, local or shared, opens: never a pipe, a console or a device, nor a
// folder that came through some other name.
std::optional<Failure> RegularFileState(HANDLE file, Operation operation,
                                        BY_HANDLE_FILE_INFORMATION& info) {
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return Failure{operation, FailureKind::NotRegular};
    }
    if (GetFileInformationByHandle(file, &info) == FALSE) {
        return Failure{operation, FailureKind::System, LastError()};
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Failure{operation, FailureKind::NotRegular};
    }
    return std::nullopt;
}

// Whether the account `sid` is the one this program runs as.
bool IsPoster(PSID sid) {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == FALSE) {
        return false;
    }
    alignas(TOKEN_USER) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    const bool poster = GetTokenInformation(token, TokenUser, user, sizeof user, &size) != FALSE &&
                        EqualSid(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, sid) != FALSE;
    CloseHandle(token);
    return poster;
}

// Whether a symbolic link at the message file's name may be followed. Anyone who may write the
// folder and make links could put one there in place of the file, and a post or a read that
// followed it would write or show, with the poster's rights, a file its maker cannot reach. A
// link is followed where it belongs to the poster, to the administrators or to the system: the
// privilege to make links is by default theirs alone. Who else may write the folder Windows
// decides by its access lists, which give no simple answer as a folder's mode does on Linux,
// so the folder's owner is not asked.
bool MayFollow(HANDLE link) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(link, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const bool trusted = IsWellKnownSid(owner, WinBuiltinAdministratorsSid) != FALSE ||
                         IsWellKnownSid(owner, WinLocalSystemSid) != FALSE || IsPoster(owner);
    LocalFree(descriptor);
    return trusted;
}

struct OpenedByName {
    FileHandle file;
    BY_HANDLE_FILE_INFORMATION info{};  // the file's, where it opened as a regular one
    std::optional<Failure> failure;
};

// Opens the existing file at `path` with `access`, as a regular file, following a symbolic link
// or junction at its name only where MayFollow lets it. The first open takes a reparse point for
// itself rather than following it, and only where it met one is anything more done. Then the
// name is held open, without leave to delete or rename it, so that nobody can put another link
// in its place, while the link is judged and the file opened through it; any further link on
// its way the system follows as ever. A file whose data a filter supplies (a cloud file, a
// deduplicated one) carries a reparse point too, but is no link: it is opened for the filter to
// serve.
OpenedByName OpenByName(const std::wstring& path, DWORD access, Operation operation) {
    const auto open = [&](DWORD desired, DWORD share, DWORD flags) {
        return FileHandle(Windows().CreateFileW(path.c_str(), desired, share, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags,
                                                nullptr));
    };
    const auto asRegular = [&](FileHandle file) {
        OpenedByName opened;
        opened.file = std::move(file);
        opened.failure = opened.file.IsOpen()
                             ? RegularFileState(opened.file.Get(), operation, opened.info)
                             : FailedOpen(operation, path, LastError());
        return opened;
    };
    OpenedByName first = asRegular(open(access, kShareAll, FILE_FLAG_OPEN_REPARSE_POINT));
    const bool denied = first.failure == Failure{operation, FailureKind::System,
                                                 static_cast<int>(ERROR_ACCESS_DENIED)};
    if (!denied &&
        (first.failure || (first.info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)) {
        return first;
    }
    first.file.Close();
    // Only the attributes, so that a link the poster may not write is still seen as one.
    const FileHandle name =
        open(FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!name.IsOpen() ||
        GetFileInformationByHandleEx(name.Get(), FileAttributeTagInfo, &tag, sizeof tag) == FALSE) {
        return asRegular(FileHandle());
    }
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        // No link after all (a folder, say, or the link replaced since): as the first open met it.
        return denied ? std::move(first) : asRegular(open(access, kShareAll, 0));
    }
    if (IsReparseTagNameSurrogate(tag.ReparseTag) && !MayFollow(name.Get())) {
        OpenedByName refused;
        refused.failure = Failure{operation, FailureKind::UntrustedLink};
        return refused;
    }
    return asRegular(open(access, kShareAll, 0));
}

// FILE_APPEND_DATA without FILE_WRITE_DATA makes the system put each write at the end of the
// file as it is at that moment; an ordinary write handle would write where it last sought,
// over anything another machine appended meanwhile. FILE_READ_DATA is there only because a
// handle without any data access may not take a byte-range lock.
constexpr DWORD kForAppending = FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE;

// Which file `info` is of, by its volume and index alone.
FileStamp IdentityIn(const BY_HANDLE_FILE_INFORMATION& info) {
    return FileStamp{info.dwVolumeSerialNumber,
                     std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

std::optional<FileStamp> IdentityOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info) == FALSE) {
        return std::nullopt;
    }
    return IdentityIn(info);
}

}  // namespace

FileHandle::FileHandle(Native native)
    : native_(native == INVALID_HANDLE_VALUE ? kNotOpen : native) {}

int FileHandle::Close() {
    if (!IsOpen()) {
        return 0;
    }
    return Windows().CloseHandle(std::exchange(native_, kNotOpen)) != FALSE ? 0 : LastError();
}

bool ChangedWithin(const FileStamp& stamp, std::chrono::seconds span) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // In the stamp's unit: 100 ns since 1601.
    const std::int64_t since =
        static_cast<std::int64_t>(std::uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime) -
        span.count() * 10'000'000;
    return std::max(stamp.written, stamp.changed) > since;
}

// Windows holds no folder: a share's redirector finds the file by its path at each open.
ReadableFile::ReadableFile(const std::string& path, HeldFolder* /*folder*/) {
    OpenedByName opened = OpenByName(WidenUtf8(path), GENERIC_READ, Operation::OpenToRead);
    file_ = std::move(opened.file);
    failure_ = opened.failure;
    if (failure_) {
        return;
    }
    const HANDLE file = file_.Get();
    const BY_HANDLE_FILE_INFORMATION& info = opened.info;
    FILE_BASIC_INFO times{};
    if (Windows().GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times) ==
        FALSE) {
        failure_ = Failure{Operation::OpenToRead, FailureKind::System, LastError()};
        return;
    }
    const auto joined = [](DWORD high, DWORD low) {
        return std::uint64_t{high} << 32 | std::uint64_t{low};
    };
    stamp_ = FileStamp{info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow),
                       joined(info.nFileSizeHigh, info.nFileSizeLow), times.LastWriteTime.QuadPart,
                       times.ChangeTime.QuadPart};
}

ReadableFile::~ReadableFile() = default;

int ReadableFile::Seek(std::uint64_t offset) const {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file_.Get(), to, nullptr, FILE_BEGIN) == FALSE ? LastError() : 0;
}

ReadPiece ReadableFile::Read(char* into, std::size_t room) const {
    const auto wanted = static_cast<DWORD>(std::min(room, kLargestPiece));
    DWORD got = 0;
    if (Windows().ReadFile(file_.Get(), into, wanted, &got, nullptr) == FALSE) {
        return ReadPiece{0, LastError()};
    }
    return ReadPiece{got, 0};
}

AppendableFile::AppendableFile(std::string path) : path_(std::move(path)) {}

std::optional<Failure> AppendableFile::Open() {
    // Only where nothing stands at all is the file made, and CREATE_NEW never follows a
    // link: an open that may create would make a file wherever a dangling link points.
    const std::wstring path = WidenUtf8(path_);
    constexpr Operation kOpen = Operation::OpenToAppend;
    OpenedByName opened = OpenByName(path, kForAppending, kOpen);
    if (opened.failure == Failure{kOpen, FailureKind::System, ERROR_FILE_NOT_FOUND}) {
        opened.file =
            FileHandle(Windows().CreateFileW(path.c_str(), kForAppending, kShareAll, nullptr,
                                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (opened.file.IsOpen()) {
            opened.failure = RegularFileState(opened.file.Get(), kOpen, opened.info);
        } else if (GetLastError() == ERROR_FILE_EXISTS) {
            opened = OpenByName(path, kForAppending, kOpen);  // another copy made it first
        } else {
            opened.failure = FailedOpen(kOpen, path, LastError());
        }
    }
    file_ = std::move(opened.file);
    opened_ = IdentityIn(opened.info);
    return opened.failure;
}

std::optional<Failure> AppendableFile::TryLock() {
    OVERLAPPED region = LockRegion();
    if (Windows().LockFileEx(file_.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                             0, &region) != FALSE) {
        locked_ = true;
        return std::nullopt;
    }
    const int error = LastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
        error == ERROR_CALL_NOT_IMPLEMENTED) {
        return std::nullopt;
    }
    const bool held = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
    return Failure{Operation::Lock, held ? FailureKind::Busy : FailureKind::System, error};
}

// Windows cannot test a lock without taking it: the whole line is taken for a moment, and a
// post that tries to join in that moment finds no place and tries again at its next pause.
bool AppendableFile::OthersWaiting() {
    OVERLAPPED region = LockRegion(kWaitOffset);
    if (Windows().LockFileEx(file_.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                             kWaitPlaces, 0, &region) != FALSE) {
        region = LockRegion(kWaitOffset);
        Windows().UnlockFileEx(file_.Get(), 0, kWaitPlaces, 0, &region);
        return false;
    }
    return GetLastError() == ERROR_LOCK_VIOLATION;
}

void AppendableFile::JoinWaiters() {
    for (std::int64_t place = kWaitOffset; place < kWaitOffset + kWaitPlaces; ++place) {
        OVERLAPPED region = LockRegion(place);
        if (Windows().LockFileEx(file_.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                                 0, 1, 0, &region) != FALSE) {
            waitPlace_ = place;
            return;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION) {
            return;  // no lock to be had here at all
        }
    }
}

void AppendableFile::LeaveWaiters() {
    if (waitPlace_) {
        OVERLAPPED region = LockRegion(*waitPlace_);
        Windows().UnlockFileEx(file_.Get(), 0, 1, 0, &region);
        waitPlace_.reset();
    }
}

bool AppendableFile::StillAtPath() {
    // The file that was opened is known from its open: only the name's is asked here.
    named_ = FileHandle(CreateFileW(WidenUtf8(path_).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!named_.IsOpen()) {
        return GetLastError() != ERROR_FILE_NOT_FOUND;
    }
    const std::optional<FileStamp> there = IdentityOf(named_.Get());
    return !there || opened_.SameFile(*there);
}

// Released before the handle closes: the system frees the locks of a closed handle only
// when it gets round to it, and the next copy would wait for that.
void AppendableFile::Unlock() {
    if (locked_) {
        OVERLAPPED region = LockRegion();
        Windows().UnlockFileEx(file_.Get(), 0, 1, 0, &region);
        locked_ = false;
    }
}

std::optional<Failure> AppendableFile::Close() {
    named_.Close();
    if (const int error = file_.Close(); error != 0) {
        return Failure{Operation::Close, FailureKind::System, error};
    }
    return std::nullopt;
}

FileEnd AppendableFile::EndOfFile() const {
    LARGE_INTEGER size{};
    if (Windows().GetFileSizeEx(file_.Get(), &size) == FALSE) {
        return {std::nullopt, LastError()};
    }
    if (size.QuadPart < 0) {
        return {std::nullopt, ERROR_INVALID_DATA};
    }
    return {static_cast<std::uint64_t>(size.QuadPart)};
}

std::optional<FileStamp> AppendableFile::Identity() const {
    return IdentityOf(file_.Get());
}

WrittenPiece AppendableFile::WritePiece(std::string_view rest) const {
    const auto piece = static_cast<DWORD>(std::min(rest.size(), kLargestPiece));
    DWORD put = 0;
    if (Windows().WriteFile(file_.Get(), rest.data(), piece, &put, nullptr) == FALSE) {
        return {put, Failure{Operation::Write, FailureKind::System, LastError()}};
    }
    if (put == 0) {
        return {0, Failure{Operation::Write, FailureKind::System, ERROR_WRITE_FAULT}};
    }
    return {put, std::nullopt};
}

std::optional<Failure> AppendableFile::Sync() const {
    if (Windows().FlushFileBuffers(file_.Get()) == FALSE) {
        return Failure{Operation::Sync, FailureKind::System, LastError()};
    }
    return std::nullopt;
}

// The append handle may not set the end of the file, so a write handle is opened for
// this alone, on the same open file: the path may by now name another.
std::optional<Failure> AppendableFile::CutBackTo(std::uint64_t size) const {
    const FileHandle writer(ReOpenFile(file_.Get(), GENERIC_WRITE, kShareAll, 0));
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!writer.IsOpen() || SetFilePointerEx(writer.Get(), end, nullptr, FILE_BEGIN) == FALSE ||
        Windows().SetEndOfFile(writer.Get()) == FALSE) {
        return Failure{Operation::Write, FailureKind::System, LastError()};
    }
    return std::nullopt;
}

// The system's message for `code` in the system's language, without its closing full stop.
std::string SystemMessage(int code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return {};
    }
    std::wstring_view message(text, length);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.remove_suffix(1);
    }
    std::string utf8 = NarrowToUtf8(message);
    LocalFree(text);
    return utf8;
}

Reason ReasonOf(int code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
            return Reason::NotFound;
        case ERROR_PATH_NOT_FOUND:
            return Reason::FolderNotFound;
        case ERROR_ACCESS_DENIED:
            return Reason::AccessDenied;
        case kErrorDirectoryNotSupported:
            return Reason::FolderInPlace;
        case ERROR_SHARING_VIOLATION:
            return Reason::NotShared;
        case ERROR_LOCK_VIOLATION:
            return Reason::LockedByAnother;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return Reason::DiskFull;
        case kErrorDiskQuotaExceeded:
            return Reason::QuotaExceeded;
        case ERROR_FILE_TOO_LARGE:
            return Reason::FileTooLarge;
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_CRC:
        case ERROR_IO_DEVICE:
            return Reason::InputOutput;
        case ERROR_WRITE_PROTECT:
            return Reason::ReadOnly;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return Reason::NoMemory;
        case ERROR_FILENAME_EXCED_RANGE:
            return Reason::PathTooLong;
        case ERROR_INVALID_NAME:
            return Reason::BadName;
        case ERROR_TOO_MANY_OPEN_FILES:
            return Reason::TooManyOpenFiles;
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return Reason::ShareNotFound;
        case ERROR_NETNAME_DELETED:
        case ERROR_UNEXP_NET_ERR:
        case ERROR_NETWORK_UNREACHABLE:
        case ERROR_DEV_NOT_EXIST:
            return Reason::ShareGone;
        case ERROR_NOT_SUPPORTED:
            return Reason::NotSupported;
        case ERROR_NOT_READY:
            return Reason::NotReady;
        default:
            return Reason::Other;
    }
}

}  // namespace varno
