// The file server's own word that the message file's folder changed (SMB2 CHANGE_NOTIFY), so
// that an idle copy on a share need not ask the server ten times a second.
//
// Each system asks for it its own way (share_watch_posix.cpp, share_watch_windows.cpp): the
// Linux cifs client's notify ioctl, which blocks in the kernel and yields to no signal but a
// fatal one, so it waits in a small process of its own that a stop kills at once; Windows's own
// change notification on the folder, which waits on a thread of its own. Neither ever makes
// the caller wait on the server: making a watch, taking its news and ending it return at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace varno {

// What the watch has said since the caller last asked.
struct WatchNews {
    // Something happened that a read must follow: the folder changed, the watch stood up (a
    // change made before it stood was never told), or it failed (nor is one made while it is
    // down). Read the file now, and again for a moment after (poll_beat.h says why).
    bool readNow = false;
    // Whether a watch stands now. While it does, a tick need not ask the server anything.
    bool standing = false;
    // Said once, where no watch can be had here (not an SMB share, a client or server without
    // change notification): why, in Russian, naming the folder. The poll alone carries on.
    std::optional<std::string> gaveUp;
    // With gaveUp, where the folder lies on no SMB share at all (a local disk, NFS, FUSE):
    // nothing is amiss there, and nobody need be told.
    bool noShare = false;
};

class ShareWatch {
public:
    // Starts watching `folder` at once; whether a watch could be had comes later, as news.
    // On Linux the watch lives as long as the thread that made it: make it on a thread that
    // lasts, the window's or its worker's.
    explicit ShareWatch(const std::string& folder);
    // Ends the watch without waiting on the server, however it stands.
    ~ShareWatch();
    ShareWatch(const ShareWatch&) = delete;
    ShareWatch& operator=(const ShareWatch&) = delete;

    // Never blocks.
    WatchNews Take();

    // For an event loop: a descriptor that turns readable (Linux), or an event handle that is
    // set (Windows), when Take has news; -1 or null once the watch has given up.
    std::intptr_t Waitable() const;

    // The sentences of WatchNews::gaveUp, the same on both systems: the folder lies on no SMB
    // share (`code` 0), or the system's `code` for a refusal, or the watch ended by itself.
    static std::string NotOnShare(const std::string& folder);
    static std::string Refused(const std::string& folder, int code);
    static std::string Ended(const std::string& folder);

private:
    struct Watcher;
    std::unique_ptr<Watcher> watcher_;
};

}  // namespace varno
