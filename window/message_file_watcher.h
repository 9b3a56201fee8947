// Wakes the poll as soon as the message file changes on this machine, a few ms at most apart.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace varno {

// The system's change notices reach only changes made on this machine: a network share sends
// none, so the window's 100 ms poll stays and this only brings a poll forward.
class MessageFileWatcher : public QObject {
    Q_OBJECT
public:
    // Polls are at least this far apart: sixteen copies posting at once give each copy a burst
    // of notices, and a burst costs one poll at once and one when it has passed, not one each.
    static constexpr int kQuietMs = 5;

    MessageFileWatcher(const QString& filePath, QObject* parent);

    // Watches the file and its folder; where the system refuses a watch, the poll's timer alone
    // carries on.
    void Start();

signals:
    void Changed();

private slots:
    void FileNotice();
    void FolderNotice();
    void QuietEnded();

private:
    void Notice();
    // The watch follows the file's inode, so a file put in place by a rename, or deleted and
    // made again, must be watched afresh.
    void WatchFileAgain();

    QString filePath_;
    QString folderPath_;
    QFileSystemWatcher watcher_;
    QTimer quiet_;
    bool pending_ = false;
};

}  // namespace varno
