// The message file through Windows calls: the calls a test may replace, the file open for a
// read, the locked append, and which of our reasons each system code is.
#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "file/lock_region.h"
#include "system/file_io.h"
#include "system/link_rule_windows.h"
#include "system/utf16_windows.h"
#include "system/windows_calls.h"
#include "system/windows_errors.h"

namespace varno {

WindowsCalls& Windows() {
    static WindowsCalls calls{
        .CreateFileW = ::CreateFileW,
        .ReadFile = ::ReadFile,
        .WriteFile = ::WriteFile,
        .FlushFileBuffers = ::FlushFileBuffers,
        .CloseHandle = ::CloseHandle,
        .LockFileEx = ::LockFileEx,
        .UnlockFileEx = ::UnlockFileEx,
        .GetFileSizeEx = ::GetFileSizeEx,
        .SetEndOfFile = ::SetEndOfFile,
        .GetFileInformationByHandleEx = ::GetFileInformationByHandleEx,
        .GetFileInformationByHandle = ::GetFileInformationByHandle,
        .GetFileType = ::GetFileType,
        .GetFileAttributesW = ::GetFileAttributesW,
        .SetFilePointerEx = ::SetFilePointerEx,
        .ReOpenFile = ::ReOpenFile,
        .DeviceIoControl = ::DeviceIoControl,
        .GetSecurityInfo = ::GetSecurityInfo,
        .GetModuleFileNameW = ::GetModuleFileNameW,
        .GetDriveTypeW = ::GetDriveTypeW,
        .FindFirstChangeNotificationW = ::FindFirstChangeNotificationW,
        .FindNextChangeNotification = ::FindNextChangeNotification,
        .FindCloseChangeNotification = ::FindCloseChangeNotification,
    };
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
    const DWORD attributes = Windows().GetFileAttributesW(path.c_str());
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
    if (Windows().GetFileType(file) != FILE_TYPE_DISK) {
        return Failure{operation, FailureKind::NotRegular};
    }
    if (Windows().GetFileInformationByHandle(file, &info) == FALSE) {
        return Failure{operation, FailureKind::System, LastError()};
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Failure{operation, FailureKind::NotRegular};
    }
    return std::nullopt;
}

struct OpenedByName {
    FileHandle file;
    BY_HANDLE_FILE_INFORMATION info{};  // the file's, where it opened as a regular one
    std::optional<Failure> failure;
};

struct FreeLocal {
    void operator()(void* memory) const { LocalFree(memory); }
};
using Descriptor = std::unique_ptr<void, FreeLocal>;

// The owner and access list of an open object; nothing where they cannot be read.
Descriptor SecurityOf(HANDLE object) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (Windows().GetSecurityInfo(object, SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return nullptr;
    }
    return Descriptor(descriptor);
}

std::wstring FolderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

// The tag of the reparse point at an open name, or 0 where it carries none.
std::optional<DWORD> ReparseTag(HANDLE name) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (Windows().GetFileInformationByHandleEx(name, FileAttributeTagInfo, &tag, sizeof tag) ==
        FALSE) {
        return std::nullopt;
    }
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? tag.ReparseTag : 0;
}

// The path a symbolic link or junction open at `name` names, made whole against the folder of
// `at` where it is relative; nothing for any other kind.
std::optional<std::wstring> ReparseTarget(HANDLE name, const std::wstring& at) {
    // REPARSE_DATA_BUFFER's two kinds of links, as the system's driver kit lays them out.
    struct Names {
        USHORT substituteOffset;
        USHORT substituteLength;
        USHORT printOffset;
        USHORT printLength;
    };
    struct Data {
        DWORD tag;
        USHORT length;
        USHORT reserved;
        Names names;
    };
    alignas(Data) BYTE buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    DWORD got = 0;
    if (Windows().DeviceIoControl(name, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer, sizeof buffer,
                                  &got, nullptr) == FALSE ||
        got < sizeof(Data)) {
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const Data*>(buffer);
    std::size_t names = sizeof(Data);
    bool relative = false;
    if (data->tag == IO_REPARSE_TAG_SYMLINK) {
        DWORD flags = 0;
        std::memcpy(&flags, buffer + names, sizeof flags);
        names += sizeof flags;
        relative = (flags & 1) != 0;  // SYMLINK_FLAG_RELATIVE
    } else if (data->tag != IO_REPARSE_TAG_MOUNT_POINT) {
        return std::nullopt;
    }
    const std::size_t from = names + data->names.substituteOffset;
    if (from + data->names.substituteLength > got) {
        return std::nullopt;
    }
    std::wstring target(data->names.substituteLength / sizeof(wchar_t), L'\0');
    std::memcpy(target.data(), buffer + from, target.size() * sizeof(wchar_t));
    if (relative) {
        return FolderOf(at) + L"\\" + target;
    }
    if (target.starts_with(L"\\??\\")) {
        target[1] = L'\\';  // the object manager's prefix, as a path CreateFileW takes
    }
    return target;
}

// Opens the existing file at `path` with `access`, as a regular file. The first open takes a
// reparse point for itself rather than following it, and only where it met a symbolic link or
// a junction is anything more done: then each link on the way is held open, without leave to
// delete or rename it, while it is judged and read, and the file is opened only where nobody
// who made one or may write the folder that holds it gains by it (link_rule_windows.h): where
// each link is the poster's, the administrators' or the system's, or those others could write
// the file themselves. A file whose data a filter supplies (a cloud file, a deduplicated one)
// carries a reparse point too, but is no link: it is opened for the filter to serve. Links
// among the folders of a link's path the system follows as ever.
OpenedByName OpenByName(const std::wstring& path, DWORD access, Operation operation) {
    const auto open = [&](const std::wstring& at, DWORD desired, DWORD share, DWORD flags) {
        return FileHandle(Windows().CreateFileW(at.c_str(), desired, share, nullptr, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL | flags, nullptr));
    };
    const auto asRegular = [&](FileHandle file) {
        OpenedByName opened;
        opened.file = std::move(file);
        opened.failure = opened.file.IsOpen()
                             ? RegularFileState(opened.file.Get(), operation, opened.info)
                             : FailedOpen(operation, path, LastError());
        return opened;
    };
    const auto refused = [&] {
        OpenedByName refusal;
        refusal.failure = Failure{operation, FailureKind::UntrustedLink};
        return refusal;
    };
    OpenedByName first = asRegular(open(path, access, kShareAll, FILE_FLAG_OPEN_REPARSE_POINT));
    const bool denied = first.failure == Failure{operation, FailureKind::System,
                                                 static_cast<int>(ERROR_ACCESS_DENIED)};
    if (!denied &&
        (first.failure || (first.info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)) {
        return first;
    }
    first.file.Close();
    // Only the attributes and the owner, so that a link the poster may not write is still seen
    // as one.
    constexpr DWORD kLinkAccess = FILE_READ_ATTRIBUTES | READ_CONTROL;
    constexpr DWORD kLinkShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    constexpr DWORD kLinkFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
    FileHandle name = open(path, kLinkAccess, kLinkShare, kLinkFlags);
    const std::optional<DWORD> tag = name.IsOpen() ? ReparseTag(name.Get()) : std::nullopt;
    if (!tag) {
        return asRegular(FileHandle());
    }
    if (*tag == 0) {
        // No link after all (a folder, say, or the link replaced since): as the first open met it.
        return denied ? std::move(first) : asRegular(open(path, access, kShareAll, 0));
    }
    if (!IsReparseTagNameSurrogate(*tag)) {
        return asRegular(open(path, access, kShareAll, 0));
    }
    constexpr int kMostLinks = 63;  // as many as the system follows in one path
    LinkMakers makers;
    std::wstring at = path;
    for (int hop = 0; hop < kMostLinks; ++hop) {
        const Descriptor link = SecurityOf(name.Get());
        const FileHandle folder =
            open(FolderOf(at), READ_CONTROL, kShareAll, FILE_FLAG_BACKUP_SEMANTICS);
        const Descriptor folderSecurity = folder.IsOpen() ? SecurityOf(folder.Get()) : nullptr;
        PSID owner = nullptr;
        BOOL defaulted = FALSE;
        const std::optional<std::wstring> target = ReparseTarget(name.Get(), at);
        if (!link || !folderSecurity || !target ||
            GetSecurityDescriptorOwner(link.get(), &owner, &defaulted) == FALSE ||
            owner == nullptr) {
            return refused();
        }
        makers.Add(owner, folderSecurity.get());
        at = *target;
        name = open(at, kLinkAccess, kLinkShare, kLinkFlags);
        const std::optional<DWORD> next = name.IsOpen() ? ReparseTag(name.Get()) : std::nullopt;
        if (!next) {
            return asRegular(FileHandle());
        }
        if (*next != 0 && IsReparseTagNameSurrogate(*next)) {
            continue;
        }
        // The file itself, opened without following a link put there since; its owner and
        // access list are those of the file the post or the read would reach.
        OpenedByName opened =
            asRegular(open(at, access, kShareAll, *next == 0 ? FILE_FLAG_OPEN_REPARSE_POINT : 0));
        if (opened.failure) {
            return opened;
        }
        const std::optional<DWORD> reached = ReparseTag(opened.file.Get());
        if (!reached || (*reached != 0 && IsReparseTagNameSurrogate(*reached))) {
            return refused();
        }
        if (!makers.Empty()) {
            const FileHandle reader(
                Windows().ReOpenFile(opened.file.Get(), READ_CONTROL, kShareAll, 0));
            const Descriptor security = reader.IsOpen() ? SecurityOf(reader.Get()) : nullptr;
            if (!security || !makers.MayAllWrite(security.get())) {
                return refused();
            }
        }
        return opened;
    }
    SetLastError(ERROR_CANT_RESOLVE_FILENAME);  // more links than the system itself follows
    return asRegular(FileHandle());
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
    if (Windows().GetFileInformationByHandle(file, &info) == FALSE) {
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
    return Windows().SetFilePointerEx(file_.Get(), to, nullptr, FILE_BEGIN) == FALSE ? LastError()
                                                                                     : 0;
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
    named_ = FileHandle(Windows().CreateFileW(WidenUtf8(path_).c_str(), FILE_READ_ATTRIBUTES,
                                              kShareAll, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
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
    const FileHandle writer(Windows().ReOpenFile(file_.Get(), GENERIC_WRITE, kShareAll, 0));
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!writer.IsOpen() ||
        Windows().SetFilePointerEx(writer.Get(), end, nullptr, FILE_BEGIN) == FALSE ||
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
