// The message file through POSIX calls: the file open for a read, the locked append, and which of
// our reasons each system code is.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "file/lock_region.h"
#include "system/file_io.h"
#include "system/link_walk.h"
#include "system/mount_table.h"
#include "system/posix_calls.h"

namespace varno {

namespace {

// Without blocking, so that a FIFO in place of the file cannot hang the window.
constexpr int kForReading = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Only a regular file opens: anything else could block a read or run on without end. One
// call, since every poll asks, that gives the file's state as well.
std::optional<Failure> RegularFileState(int fd, Operation operation, struct stat& info) {
    if (Posix().fstat(fd, &info) != 0) {
        return Failure{operation, FailureKind::System, errno};
    }
    if (!S_ISREG(info.st_mode)) {
        return Failure{operation, FailureKind::NotRegular};
    }
    return std::nullopt;
}

// The message file opened relative to the folder a reader holds. On an SMB share the client
// sends the server each open with the file's whole path, so an open relative to a folder held
// since an earlier read goes where the path goes, even to a folder put in the place of one
// renamed away; what the held folder spares is the client's look at the folder's name, which
// after a quiet spell of a second is an open, a query and a close on the server before the
// file's own open: the one read of every desktop at a notice of a post, all at once. Anywhere
// else a held folder would still lead into a folder renamed away, or removed, so nothing is held
// and each read goes by the path. Where the open in the held folder fails, the path's own open
// decides, as it does without one, and where that opens, the folder is looked at afresh.
OpenedByName OpenForReading(const std::string& path, HeldFolder* held) {
    if (held == nullptr) {
        return OpenByName(path, kForReading);
    }
    const std::string folder = FolderOf(path);
    if (held->path != folder) {
        held->handle.Close();
        held->path = folder;
        held->judged = false;
    }
    bool heldFailed = false;
    if (held->handle.IsOpen()) {
        OpenedByName opened{FileHandle(Posix().openat(held->handle.Get(), NameIn(path).c_str(),
                                                      kForReading | O_NOFOLLOW | O_CLOEXEC, 0))};
        if (opened.file.IsOpen()) {
            return opened;
        }
        heldFailed = true;
    }
    OpenedByName opened = OpenByName(path, kForReading);
    if (opened.file.IsOpen() && (!held->judged || heldFailed)) {
        held->judged = true;
        held->handle =
            FileHandle(Posix().open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
        if (held->handle.IsOpen() && OnSmbClient(held->handle.Get()) != true) {
            held->handle.Close();
        }
    }
    return opened;
}

// A new file is as open as its folder, whatever the umask of whoever posted first: where the
// folder lets the others write, they must be able to read and post in the file it now holds.
void ShareLikeTheFolder(int fd, const std::string& path) {
    struct stat directory {};
    struct stat file {};
    if (Posix().stat(FolderOf(path).c_str(), &directory) != 0 || Posix().fstat(fd, &file) != 0) {
        return;
    }
    const mode_t shared = directory.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
    if ((file.st_mode & shared) != shared) {
        // A file system without modes refuses this; the post goes on all the same.
        Posix().fchmod(fd, (file.st_mode & 07777) | shared);
    }
}

// Why a post may not go into `place` (an open folder or file): a FUSE or overlay mount where
// the locks, or the file itself, may not reach every copy that posts there (mount_table.h).
std::optional<Failure> LayerRefusal(int place) {
    const std::optional<LayeredMount> layer = LayeredMountHolding(place);
    if (!layer || layer->reachesEveryCopy) {
        return std::nullopt;
    }
    return Failure{Operation::OpenToAppend,
                   layer->overlay ? FailureKind::CopyStaysLocal : FailureKind::LocksStayLocal};
}

FileStamp StampOf(const struct stat& info) {
    const auto nanoseconds = [](const timespec& time) {
        return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
    };
    return FileStamp{static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino),
                     info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0,
                     nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

}  // namespace

FileHandle::FileHandle(Native native) : native_(native < 0 ? kNotOpen : native) {}

int FileHandle::Close() {
    if (!IsOpen()) {
        return 0;
    }
    const int result = Posix().close(std::exchange(native_, kNotOpen));
    return result == 0 ? 0 : errno;
}

bool ChangedWithin(const FileStamp& stamp, std::chrono::seconds span) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t since =
        (std::int64_t{now.tv_sec} - span.count()) * 1'000'000'000 + now.tv_nsec;
    return std::max(stamp.written, stamp.changed) > since;
}

ReadableFile::ReadableFile(const std::string& path, HeldFolder* folder) {
    OpenedByName opened = OpenForReading(path, folder);
    file_ = std::move(opened.file);
    if (!file_.IsOpen()) {
        failure_ = opened.linkRefused
                       ? Failure{Operation::OpenToRead, FailureKind::UntrustedLink}
                       : Failure{Operation::OpenToRead, FailureKind::System, opened.error};
        return;
    }
    struct stat info {};
    failure_ = RegularFileState(file_.Get(), Operation::OpenToRead, info);
    if (!failure_) {
        stamp_ = StampOf(info);
    }
}

ReadableFile::~ReadableFile() = default;

int ReadableFile::Seek(std::uint64_t offset) const {
    return Posix().lseek(file_.Get(), static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

ReadPiece ReadableFile::Read(char* into, std::size_t room) const {
    for (;;) {
        const ssize_t got = Posix().read(file_.Get(), into, room);
        if (got >= 0) {
            return ReadPiece{static_cast<std::size_t>(got), 0};
        }
        if (errno != EINTR) {
            return ReadPiece{0, errno};
        }
    }
}

AppendableFile::AppendableFile(std::string path) : path_(std::move(path)) {}

std::optional<Failure> AppendableFile::Open() {
    // O_APPEND makes the system put each write at the end; O_NONBLOCK keeps a FIFO without a
    // reader from hanging the open. No O_CREAT at first: it would follow a dangling link and
    // make a file wherever that points. Only where nothing stands at all does an exclusive
    // create make the file, and that never follows a link.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // The folder's file system is asked before the open, since some FUSE clients cannot even
    // open a file for appending and would say no more than "input/output error"; the file's
    // after it, where a link led onto another.
    const FileHandle folder(
        Posix().open(FolderOf(path_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    struct stat folderInfo {};
    if (folder.IsOpen() && Posix().fstat(folder.Get(), &folderInfo) == 0) {
        if (auto refusal = LayerRefusal(folder.Get())) {
            return refusal;
        }
    }
    OpenedByName opened = OpenByName(path_, kFlags);
    if (!opened.file.IsOpen() && opened.error == ENOENT) {
        opened.file = FileHandle(Posix().open(path_.c_str(), kFlags | O_CREAT | O_EXCL, 0666));
        opened.error = errno;
        if (opened.file.IsOpen()) {
            ShareLikeTheFolder(opened.file.Get(), path_);
        } else if (opened.error == EEXIST) {
            opened = OpenByName(path_, kFlags);  // another copy made it first
        }
    }
    file_ = std::move(opened.file);
    if (opened.linkRefused) {
        return Failure{Operation::OpenToAppend, FailureKind::UntrustedLink};
    }
    if (!file_.IsOpen()) {
        return Failure{Operation::OpenToAppend, FailureKind::System, opened.error};
    }
    struct stat info {};
    if (auto failure = RegularFileState(file_.Get(), Operation::OpenToAppend, info)) {
        return failure;
    }
    opened_ = StampOf(info);
    if (info.st_dev != folderInfo.st_dev) {
        return LayerRefusal(file_.Get());
    }
    // From the table of mounts, not from the file system: on a share, asking it is one more
    // round trip.
    const std::optional<std::string> mounts = MountTableNow();
    const auto bySmbClient = [&](dev_t device) {
        const std::optional<Mount> mount =
            mounts ? MountOf(*mounts, Device{major(device), minor(device)}) : std::nullopt;
        return mount && (mount->type == "cifs" || mount->type == "smb3");
    };
    nameAskedByPath_ = bySmbClient(folderInfo.st_dev) && bySmbClient(info.st_dev);
    return std::nullopt;
}

int AppendableFile::LockCall(bool test, ::flock& region) {
    for (;;) {
        const int command =
            descriptionLocks_ ? (test ? F_OFD_GETLK : F_OFD_SETLK) : (test ? F_GETLK : F_SETLK);
        if (Posix().lock(file_.Get(), command, &region) == 0) {
            return 0;
        }
        const int error = errno;
        if (error == EINVAL && descriptionLocks_) {
            // A kernel without open-file-description locks: a process lock does as well here,
            // since this copy holds one open of the file at a time.
            descriptionLocks_ = false;
        } else if (error != EINTR) {
            return error;
        }
    }
}

std::optional<Failure> AppendableFile::TryLock() {
    struct flock region = LockRegion(F_WRLCK);
    const int error = LockCall(false, region);
    if (error == 0) {
        locked_ = true;
        return std::nullopt;
    }
    if (error == ENOLCK) {
        return std::nullopt;
    }
    return Failure{Operation::Lock,
                   error == EAGAIN || error == EACCES ? FailureKind::Busy : FailureKind::System,
                   error};
}

bool AppendableFile::OthersWaiting() {
    struct flock region = LockRegion(F_WRLCK, kWaitOffset, kWaitPlaces);
    return LockCall(true, region) == 0 && region.l_type != F_UNLCK;
}

void AppendableFile::JoinWaiters() {
    for (std::int64_t place = kWaitOffset; place < kWaitOffset + kWaitPlaces; ++place) {
        struct flock region = LockRegion(F_WRLCK, place);
        const int error = LockCall(false, region);
        if (error == 0) {
            waitPlace_ = place;
            return;
        }
        if (error != EAGAIN && error != EACCES) {
            return;  // no lock to be had here at all
        }
    }
}

void AppendableFile::LeaveWaiters() {
    if (waitPlace_) {
        struct flock region = LockRegion(F_UNLCK, *waitPlace_);
        LockCall(false, region);
        waitPlace_.reset();
    }
}

bool AppendableFile::StillAtPath() {
    // A network client answers from what it cached: which file a name leads to, for as long
    // as it holds the folder's attributes (up to a minute on NFS), and a file's attributes for
    // a second or more. So the name's attributes are fetched afresh. The SMB client asks the
    // server for them by the path, and where the answer is another file's it looks the name up
    // again and answers for that one. Any other client asks about the file its cached name
    // leads to: there the folder's attributes are fetched first, which makes it look the name
    // up again if the folder changed. The times are asked for, since a client fetches nothing
    // for what cannot change.
    constexpr unsigned kChanging = STATX_BASIC_STATS;
    struct statx named {};
    if (!nameAskedByPath_) {
        Posix().statx(AT_FDCWD, FolderOf(path_).c_str(), AT_STATX_FORCE_SYNC, kChanging, &named);
    }
    if (Posix().statx(AT_FDCWD, path_.c_str(), AT_STATX_FORCE_SYNC, kChanging, &named) != 0) {
        // Nothing at the name, or the name leading elsewhere as the client still learns it;
        // anything else is for the write to report.
        return errno != ENOENT && errno != ESTALE;
    }
    return opened_.SameFile(
        FileStamp{makedev(named.stx_dev_major, named.stx_dev_minor), named.stx_ino});
}

void AppendableFile::Unlock() {
    if (locked_) {
        struct flock region = LockRegion(F_UNLCK);
        LockCall(false, region);
        locked_ = false;
    }
}

std::optional<Failure> AppendableFile::Close() {
    const int error = file_.Close();
    if (error != 0) {
        return Failure{Operation::Close, FailureKind::System, error};
    }
    return std::nullopt;
}

// Asked by a seek to the end, not by fstat: a network client answers fstat from the size it
// cached, while a seek to the end makes the kernel's SMB client fetch it from the server, and
// an append there goes to the end that the seek fetched. Asked after the lock, so that no other
// copy's block can land between the answer and our write.
FileEnd AppendableFile::EndOfFile() const {
    const off_t end = Posix().lseek(file_.Get(), 0, SEEK_END);
    if (end < 0) {
        return {std::nullopt, errno};
    }
    return {static_cast<std::uint64_t>(end)};
}

std::optional<FileStamp> AppendableFile::Identity() const {
    struct stat info {};
    if (Posix().fstat(file_.Get(), &info) != 0) {
        return std::nullopt;
    }
    return StampOf(info);
}

WrittenPiece AppendableFile::WritePiece(std::string_view rest) const {
    for (;;) {
        const ssize_t put = Posix().write(file_.Get(), rest.data(), rest.size());
        if (put > 0) {
            return {static_cast<std::size_t>(put), std::nullopt};
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        return {0, Failure{Operation::Write, FailureKind::System, put < 0 ? errno : EIO}};
    }
}

std::optional<Failure> AppendableFile::Sync() const {
    if (Posix().fsync(file_.Get()) != 0) {
        return Failure{Operation::Sync, FailureKind::System, errno};
    }
    return std::nullopt;
}

std::optional<Failure> AppendableFile::CutBackTo(std::uint64_t size) const {
    while (Posix().ftruncate(file_.Get(), static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) {
            return Failure{Operation::Write, FailureKind::System, errno};
        }
    }
    return std::nullopt;
}

Reason ReasonOf(int code) {
    switch (code) {
        case ENOENT:
            return Reason::NotFound;
        case EACCES:
        case EPERM:
            return Reason::AccessDenied;
        case EISDIR:
            return Reason::FolderInPlace;
        case ENOTDIR:
            return Reason::PathThroughAFile;
        case ENXIO:
            return Reason::NotRegular;
        case ENOSPC:
            return Reason::DiskFull;
        case EDQUOT:
            return Reason::QuotaExceeded;
        case EFBIG:
            return Reason::FileTooLarge;
        case EIO:
            return Reason::InputOutput;
        case EROFS:
            return Reason::ReadOnly;
        case ENOMEM:
            return Reason::NoMemory;
        case ENAMETOOLONG:
            return Reason::PathTooLong;
        case ELOOP:
            return Reason::TooManyLinks;
        case EMFILE:
        case ENFILE:
            return Reason::TooManyOpenFiles;
        case ESTALE:
            return Reason::ShareGone;
        case ENOLCK:
            return Reason::NoLocks;
        case ETXTBSY:
        case EBUSY:
            return Reason::FileBusy;
        default:
            return Reason::Other;
    }
}

std::string SystemMessage(int code) {
    return std::strerror(code);
}

}  // namespace varno
