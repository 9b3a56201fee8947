// Wakes the poll as soon as the message file changes on this machine, a few ms at most apart.
#include "message_file_watcher.h"

#include <QFileInfo>
#include <cstdio>
#include <utility>

namespace varno {

MessageFileWatcher::MessageFileWatcher(const QString& filePath, QObject* parent)
    : QObject(parent),
      filePath_(filePath),
      folderPath_(QFileInfo(filePath).absolutePath()),
      quiet_(this),
      check_(this) {
    setObjectName(QStringLiteral("MessageFileWatcher"));
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    // A coarse timer may fire a little early, and the spacing is the promise.
    quiet_.setTimerType(Qt::PreciseTimer);
    check_.setInterval(kCheckEveryMs);
    connect(&quiet_, &QTimer::timeout, this, &MessageFileWatcher::QuietEnded);
    connect(&check_, &QTimer::timeout, this, &MessageFileWatcher::CheckDue);
}

void MessageFileWatcher::Start() {
    // Asked before Qt's watcher is made: without an inotify instance Qt would quietly fall back
    // to looking at the file and listing its folder every second, a request to the server each
    // time on a share, for changes the poll's timer finds sooner.
    if (const auto reason = NoticesRefused()) {
        Refused(filePath_, *reason);
        return;
    }
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &MessageFileWatcher::FileNotice);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this,
            &MessageFileWatcher::FolderNotice);
    WatchAgain();
    check_.start();
}

void MessageFileWatcher::FileNotice() {
    pollDue_ = true;
    // A file that was deleted or renamed away has lost its watch.
    checkDue_ = checkDue_ || !watcher_->files().contains(filePath_);
    Settle();
}

// Every change in the folder comes here, most of them to other files, so it asks only for one
// look at what the file's path names, within the quiet time, where watching the file afresh at
// each notice cost most of a core in a storm of other files.
void MessageFileWatcher::FolderNotice() {
    if (refused_) {
        return;  // a notice that was on its way
    }
    if (++folderNotices_ > kFolderNoticesPerCheck && !folderResting_) {
        folderResting_ = true;
        watcher_->removePath(folderPath_);
    }
    checkDue_ = true;
    Settle();
}

void MessageFileWatcher::CheckDue() {
    folderNotices_ = 0;
    folderResting_ = false;
    checkDue_ = true;
    Settle();
}

void MessageFileWatcher::Settle() {
    if (quiet_.isActive()) {
        return;  // the end of the quiet time does what is asked
    }
    Act();
    quiet_.start();
}

void MessageFileWatcher::QuietEnded() {
    // The last notice of a burst must still bring its poll, or its change would wait for the
    // timer.
    if (pollDue_ || checkDue_) {
        Act();
        quiet_.start();
    }
}

void MessageFileWatcher::Act() {
    if (std::exchange(checkDue_, false) && !refused_ && WatchAgain()) {
        pollDue_ = true;
    }
    if (std::exchange(pollDue_, false)) {
        emit Changed();
    }
}

bool MessageFileWatcher::WatchAgain() {
    const std::optional<PathIdentity> file = IdentityOf(filePath_);
    const bool folderWatched = folderResting_ || watcher_->directories().contains(folderPath_);
    if (file == watchedFile_ && folderWatched && (!file || watcher_->files().contains(filePath_))) {
        return false;  // nearly always: one stat
    }
    // The old file or folder may live on elsewhere, under another name or held open, and then
    // its watch stays with it.
    const std::optional<PathIdentity> folder = IdentityOf(folderPath_);
    if (!folderResting_ && (folder != watchedFolder_ || !folderWatched)) {
        if (folderWatched) {
            watcher_->removePath(folderPath_);
        }
        watchedFolder_ = folder ? Watch(folderPath_) : std::nullopt;
    }
    const bool fileWatched = watcher_->files().contains(filePath_);
    if (file == watchedFile_ && (!file || fileWatched)) {
        return false;  // only the folder was watched again
    }
    if (fileWatched) {
        watcher_->removePath(filePath_);
    }
    watchedFile_ = file && !refused_ ? Watch(filePath_) : std::nullopt;
    return true;
}

std::optional<PathIdentity> MessageFileWatcher::Watch(const QString& path) {
    if (watcher_->addPath(path)) {
        return IdentityOf(path);
    }
    if (const auto reason = WatchRefused(path)) {
        Refused(path, *reason);
    }
    return std::nullopt;
}

// Said once, in Russian like the window's texts, where an admin finds what a desktop program
// reports (the session's log); then nothing more is watched, so nothing more is refused.
void MessageFileWatcher::Refused(const QString& path, const QString& reason) {
    if (refused_) {
        return;
    }
    refused_ = true;
    check_.stop();
    if (watcher_ != nullptr) {
        const QStringList watched = watcher_->files() + watcher_->directories();
        if (!watched.isEmpty()) {
            watcher_->removePaths(watched);
        }
    }
    const QString message =
        QStringLiteral(
            "varno: система не даёт следить за «%1»: %2. Изменения, сделанные на "
            "этом компьютере, окно покажет при опросе файла, раз в 0,1 с.")
            .arg(QFileInfo(path).absoluteFilePath(), reason);
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    std::fflush(stderr);
}

}  // namespace varno
