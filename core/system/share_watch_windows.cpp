// The watch on Windows: the system's own change notification on a folder on a share, which
// the system turns into an SMB2 CHANGE_NOTIFY. It waits on a thread of its own, which a stop
// neither joins nor waits for: an open of a folder on a server that stopped answering can
// hold that thread for as long as the redirector waits.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "system/share_watch.h"
#include "system/utf16_windows.h"
#include "system/windows_calls.h"

namespace varno {
namespace {

// A file made, removed or renamed (a rotation), its attributes, size or last write.
constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;

// A failed watch is asked for again after this, unless the watch is stopped meanwhile.
constexpr DWORD kPauseMs = 2000;

// A folder on a file server: a UNC path, or a drive letter mapped to a share. A local disk
// keeps the poll it has, as on Linux, where only a cifs mount is watched. Read from the path
// and the drive's kind alone, so that it asks no server anything.
bool OnShare(std::wstring folder) {
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    if (folder.starts_with(L"\\\\?\\UNC\\")) {
        return true;
    }
    if (folder.starts_with(L"\\\\?\\")) {
        folder.erase(0, 4);
    } else if (folder.starts_with(L"\\\\")) {
        return true;
    }
    if (folder.size() >= 2 && folder[1] == L':') {
        const wchar_t root[] = {folder[0], L':', L'\\', L'\0'};
        return Windows().GetDriveTypeW(root) == DRIVE_REMOTE;
    }
    return false;
}

// What a server or the system says when it will never watch this folder.
bool NeverAnswers(DWORD code) {
    return code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED ||
           code == ERROR_INVALID_PARAMETER || code == ERROR_ACCESS_DENIED;
}

// What the watching thread and the watch's owner share; the thread keeps it alive for as
// long as it runs, after the owner has gone too.
struct Shared {
    std::wstring folder;
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::mutex lock;
    bool readNow = false;
    bool standing = false;
    bool never = false;
    DWORD code = 0;  // 0 where the folder lies on no share

    ~Shared() {
        CloseHandle(stop);
        CloseHandle(wake);
    }
    void Tell(bool nowStanding, bool gaveUp = false, DWORD why = 0) {
        const std::lock_guard<std::mutex> held(lock);
        readNow = true;
        standing = nowStanding;
        never = never || gaveUp;
        code = why;
        SetEvent(wake);
    }
    bool Stopped(DWORD waitMs) const { return WaitForSingleObject(stop, waitMs) == WAIT_OBJECT_0; }
};

// Until stopped: stand a watch, tell each change, stand it again after a failure.
void Watch(Shared& shared) {
    if (!OnShare(shared.folder)) {
        shared.Tell(false, true, 0);
        return;
    }
    while (!shared.Stopped(0)) {
        const HANDLE change =
            Windows().FindFirstChangeNotificationW(shared.folder.c_str(), FALSE, kFilter);
        if (change == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            shared.Tell(false, NeverAnswers(code), code);
            if (NeverAnswers(code) || shared.Stopped(kPauseMs)) {
                return;
            }
            continue;
        }
        shared.Tell(true);
        const HANDLE both[] = {shared.stop, change};
        DWORD code = 0;
        for (;;) {
            const DWORD woke = WaitForMultipleObjects(2, both, FALSE, INFINITE);
            if (woke == WAIT_OBJECT_0 + 1) {
                shared.Tell(true);
                if (Windows().FindNextChangeNotification(change) != 0) {
                    continue;
                }
            }
            code = woke == WAIT_OBJECT_0 ? 0 : GetLastError();
            break;
        }
        Windows().FindCloseChangeNotification(change);
        if (shared.Stopped(0)) {
            return;
        }
        shared.Tell(false, false, code);
        if (shared.Stopped(kPauseMs)) {
            return;
        }
    }
}

DWORD WINAPI WatchThread(void* parameter) {
    const std::unique_ptr<std::shared_ptr<Shared>> shared(
        static_cast<std::shared_ptr<Shared>*>(parameter));
    Watch(**shared);
    return 0;
}

}  // namespace

struct ShareWatch::Watcher {
    std::string folder;
    std::shared_ptr<Shared> shared;
    HANDLE thread = nullptr;
    bool gaveUp = false;
};

ShareWatch::ShareWatch(const std::string& folder) : watcher_(std::make_unique<Watcher>()) {
    watcher_->folder = folder;
    watcher_->shared = std::make_shared<Shared>();
    watcher_->shared->folder = WidenUtf8(folder);
    auto* handed = new std::shared_ptr<Shared>(watcher_->shared);
    watcher_->thread = CreateThread(nullptr, 0, WatchThread, handed, 0, nullptr);
    if (watcher_->thread == nullptr) {
        delete handed;
        watcher_->shared->Tell(false, true, GetLastError());
    }
}

ShareWatch::~ShareWatch() {
    SetEvent(watcher_->shared->stop);
    if (watcher_->thread != nullptr) {
        // Ends an open of the folder that waits on the server, where the redirector allows.
        CancelSynchronousIo(watcher_->thread);
        CloseHandle(watcher_->thread);
    }
}

WatchNews ShareWatch::Take() {
    Shared& shared = *watcher_->shared;
    WatchNews news;
    const std::lock_guard<std::mutex> held(shared.lock);
    ResetEvent(shared.wake);
    news.readNow = std::exchange(shared.readNow, false);
    news.standing = shared.standing;
    if (shared.never && !watcher_->gaveUp) {
        watcher_->gaveUp = true;
        news.noShare = shared.code == 0;
        news.gaveUp = shared.code == 0 ? NotOnShare(watcher_->folder)
                                       : Refused(watcher_->folder, static_cast<int>(shared.code));
    }
    return news;
}

std::intptr_t ShareWatch::Waitable() const {
    return watcher_->gaveUp ? 0 : reinterpret_cast<std::intptr_t>(watcher_->shared->wake);
}

}  // namespace varno
