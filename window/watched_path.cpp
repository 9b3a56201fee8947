// The system's side of the file watcher: a path's device and inode, and on Linux the inotify
// limits, asked of the kernel itself, since Qt's watcher says neither.
#include "watched_path.h"

#include <QFile>

#include "file/failure.h"

#if defined(Q_OS_LINUX)
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#else
#include <QFileInfo>
#endif

namespace varno {

#if defined(Q_OS_LINUX)

namespace {

QString WatchReason(int error) {
    switch (error) {
        case ENOSPC:
            return QStringLiteral(
                "исчерпан предел числа наблюдений inotify "
                "(fs.inotify.max_user_watches)");
        case EMFILE:
            return QStringLiteral(
                "исчерпан предел числа экземпляров inotify "
                "(fs.inotify.max_user_instances)");
        default:
            return QString::fromStdString(SystemReason(error));
    }
}

}  // namespace

std::optional<PathIdentity> IdentityOf(const QString& path) {
    struct stat info {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return PathIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<QString> NoticesRefused() {
    const int notices = inotify_init1(IN_CLOEXEC);
    if (notices < 0) {
        return WatchReason(errno);
    }
    close(notices);
    return std::nullopt;
}

// Asked again on an instance of our own, for the reason Qt's watcher does not pass on.
std::optional<QString> WatchRefused(const QString& path) {
    const int notices = inotify_init1(IN_CLOEXEC);
    if (notices < 0) {
        return WatchReason(errno);
    }
    const int watch = inotify_add_watch(notices, QFile::encodeName(path).constData(), IN_ATTRIB);
    const int error = errno;
    close(notices);  // and its watch with it
    if (watch >= 0 || error == ENOENT || error == ENOTDIR) {
        return std::nullopt;
    }
    return WatchReason(error);
}

#else

// Elsewhere the system watches by name, so that only whether something stands there matters.
std::optional<PathIdentity> IdentityOf(const QString& path) {
    return QFileInfo::exists(path) ? std::optional<PathIdentity>(PathIdentity{}) : std::nullopt;
}

std::optional<QString> NoticesRefused() {
    return std::nullopt;
}

std::optional<QString> WatchRefused(const QString& path) {
    return QFileInfo::exists(path) ? std::optional<QString>(QStringLiteral("система отказала"))
                                   : std::nullopt;
}

#endif

}  // namespace varno
