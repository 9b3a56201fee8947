// Wakes the poll as soon as the message file changes on this machine, a few ms at most apart.
#include "message_file_watcher.h"

#include <QFileInfo>

namespace varno {

MessageFileWatcher::MessageFileWatcher(const QString& filePath, QObject* parent)
    : QObject(parent),
      filePath_(filePath),
      folderPath_(QFileInfo(filePath).absolutePath()),
      watcher_(this),
      quiet_(this) {
    setObjectName(QStringLiteral("MessageFileWatcher"));
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    // A coarse timer may fire a little early, and the spacing is the promise.
    quiet_.setTimerType(Qt::PreciseTimer);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &MessageFileWatcher::FileNotice);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
            &MessageFileWatcher::FolderNotice);
    connect(&quiet_, &QTimer::timeout, this, &MessageFileWatcher::QuietEnded);
}

void MessageFileWatcher::Start() {
    watcher_.addPath(folderPath_);
    watcher_.addPath(filePath_);
}

void MessageFileWatcher::FileNotice() {
    // A file that was deleted or renamed away has lost its watch.
    if (!watcher_.files().contains(filePath_) && QFileInfo::exists(filePath_)) {
        watcher_.addPath(filePath_);
    }
    Notice();
}

void MessageFileWatcher::FolderNotice() {
    WatchFileAgain();
    Notice();
}

void MessageFileWatcher::WatchFileAgain() {
    // The old file may live on while someone holds it open, and then its watch stays with it.
    watcher_.removePath(filePath_);
    if (QFileInfo::exists(filePath_)) {
        watcher_.addPath(filePath_);
    }
}

void MessageFileWatcher::Notice() {
    if (quiet_.isActive()) {
        pending_ = true;
        return;
    }
    quiet_.start();
    emit Changed();
}

void MessageFileWatcher::QuietEnded() {
    if (!pending_) {
        return;
    }
    // The last notice of a burst must still bring its poll, or its change would wait for the
    // timer.
    pending_ = false;
    quiet_.start();
    emit Changed();
}

}  // namespace varno
