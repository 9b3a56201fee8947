// Wakes the poll as soon as the message file changes on this machine, a few ms at most apart.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

#include "watched_path.h"

namespace varno {

// The system's change notices reach only changes made on this machine: a network share sends
// none, so the window's 100 ms poll stays and this only brings a poll forward.
class MessageFileWatcher : public QObject {
    Q_OBJECT
public:
    // Polls are at least this far apart: sixteen copies posting at once give each copy a burst
    // of notices, and a burst costs one poll at once and one when it has passed, not one each.
    static constexpr int kQuietMs = 5;
    // How often the watcher makes sure that what it watches still stands at the two paths: a
    // folder renamed away takes its watch and its file's with it, and tells nobody.
    static constexpr int kCheckEveryMs = 1000;
    // More folder notices than this between two checks are a storm of other files (a build, a
    // copy, a sync client): the folder's watch then rests until the next check. Each notice
    // wakes the program, and the kernel merges none of them, as each names another file; the
    // file's own watch stays, and a file put in its place meanwhile is found by the check.
    static constexpr int kFolderNoticesPerCheck = 20;

    MessageFileWatcher(const QString& filePath, QObject* parent);

    // Watches the file and its folder. Where the system refuses a watch, the watcher says so
    // once on the program's error output and watches nothing more; the poll's timer alone
    // carries on.
    void Start();

signals:
    void Changed();

private slots:
    void FileNotice();
    void FolderNotice();
    void CheckDue();
    void QuietEnded();

private:
    // What a notice asks for, done at once or when the quiet time ends.
    void Settle();
    void Act();
    // Watches again whatever now stands at the two paths in place of what was watched. True
    // where the file's watch changed, so that a change may have gone unseen meanwhile.
    bool WatchAgain();
    // What stands at `path`, now watched; nothing where nothing stands there or the system
    // refused.
    std::optional<PathIdentity> Watch(const QString& path);
    void Refused(const QString& path, const QString& reason);

    QString filePath_;
    QString folderPath_;
    QFileSystemWatcher* watcher_ = nullptr;  // made at Start, once the system gives notices
    QTimer quiet_;
    QTimer check_;
    std::optional<PathIdentity> watchedFile_;
    std::optional<PathIdentity> watchedFolder_;
    int folderNotices_ = 0;  // since the last check
    bool folderResting_ = false;
    bool pollDue_ = false;
    bool checkDue_ = false;
    bool refused_ = false;
};

}  // namespace varno
