// The watch on Linux: the cifs client's notify ioctl, made in a process of its own. The kernel
// waits for the server's answer in a state that only a fatal signal ends, so a thread of ours
// blocked there could neither be stopped nor let the program end; a process killed with
// SIGKILL ends within milliseconds, and the client cancels the request on the server.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "system/cifs_client.h"
#include "system/posix_calls.h"
#include "system/share_watch.h"

namespace varno {
namespace {

// The cifs client's request (fs/smb/client/cifs_ioctl.h, Linux 5.6 on): CIFS_IOC_NOTIFY is
// _IOW(0xCF, 9, struct smb3_notify), and the struct is packed into five bytes.
struct [[gnu::packed]] NotifyRequest {
    std::uint32_t completionFilter;
    bool watchTree;
};
static_assert(sizeof(NotifyRequest) == 5);
constexpr unsigned long kNotify = _IOW(0xCF, 9, NotifyRequest);

// What wakes the watch (MS-FSCC 2.6, FILE_NOTIFY_CHANGE_*): a file made, removed or renamed,
// which is how a rotation shows; its attributes, which a Samba server reports at the write
// itself and for a write on its own disk; its size. The last write time alone moves only at
// the writer's close, a second late, and not at all for a write on the server's own disk.
constexpr std::uint32_t kFileName = 0x1;
constexpr std::uint32_t kAttributes = 0x4;
constexpr std::uint32_t kSize = 0x8;
constexpr std::uint32_t kFilter = kFileName | kAttributes | kSize;

// A failed watch is asked for again after this: long enough that a server that fails each
// request at once costs little, short beside the time a reconnect takes.
constexpr timespec kPause{2, 0};

// One record from the watching process to its owner, five bytes, so that each write is whole.
enum Said : char {
    kStanding = 's',  // a request is about to go out
    kChanged = 'c',   // the server answered it: the folder changed
    kFailed = 'f',    // it failed and is asked for again after kPause; the code follows
    kNever = 'n',     // none can be had here; the code follows, 0 where it is no SMB share
};
constexpr std::size_t kRecord = 1 + sizeof(std::int32_t);

void Tell(int out, Said said, int code) {
    char record[kRecord] = {said};
    const std::int32_t value = code;
    std::memcpy(record + 1, &value, sizeof value);
    // A full pipe already holds news enough for the owner's next read.
    [[maybe_unused]] const ssize_t put = write(out, record, sizeof record);
}

// What the server or the client says when it will never answer the request.
bool NeverAnswers(int code) {
    return code == ENOTTY || code == EOPNOTSUPP || code == ENOSYS || code == EINVAL ||
           code == EACCES || code == EPERM;
}

// The watching process, after the fork: system calls alone, since another thread of the
// owner may have held any lock of the C library at the fork.
[[noreturn]] void Watch(const char* folder, int out, pid_t owner) {
    // Ended with the thread that made it, the whole program's end included.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != owner) {
        _exit(0);
    }
    // Nothing of the owner's stays open here: not the message file, whose lock a post lets go
    // of, nor the owner's output, which someone may read until it closes.
    if (out != 3) {
        dup2(out, 3);
        out = 3;
    }
    close_range(4, ~0U, 0);
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int standard = 0; standard < 3; ++standard) {
        dup2(nothing, standard);
    }
    for (;;) {
        const int fd = Posix().open(folder, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC, 0);
        struct statfs system {};
        if (fd >= 0 && Posix().fstatfs(fd, &system) == 0) {
            if (!IsCifsClient(system.f_type)) {
                Tell(out, kNever, 0);
                _exit(0);
            }
            for (;;) {
                Tell(out, kStanding, 0);
                NotifyRequest request{kFilter, false};
                if (Posix().ioctl(fd, kNotify, &request) == 0) {
                    Tell(out, kChanged, 0);
                } else if (errno != EINTR) {
                    break;
                }
            }
        }
        const int code = errno;
        if (NeverAnswers(code)) {
            Tell(out, kNever, code);
            _exit(0);
        }
        Tell(out, kFailed, code);
        if (fd >= 0) {
            Posix().close(fd);
        }
        nanosleep(&kPause, nullptr);
    }
}

// After SIGKILL the process ends within milliseconds; should it not have yet, it is waited for
// on a thread of its own rather than here.
void Reap(pid_t pid) {
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    }
}

}  // namespace

struct ShareWatch::Watcher {
    std::string folder;
    pid_t pid = -1;
    int news = -1;     // the read end of the watching process's records
    std::string part;  // a record not yet whole
    bool standing = false;
    bool gaveUp = false;  // and said so
    std::optional<std::string> unsaid;
    bool noShare = false;
};

ShareWatch::ShareWatch(const std::string& folder) : watcher_(std::make_unique<Watcher>()) {
    watcher_->folder = folder;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        watcher_->unsaid = Refused(folder, errno);
        return;
    }
    const pid_t owner = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        Watch(folder.c_str(), ends[1], owner);
    }
    const int code = errno;
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        watcher_->unsaid = Refused(folder, code);
        return;
    }
    watcher_->pid = pid;
    watcher_->news = ends[0];
}

ShareWatch::~ShareWatch() {
    if (watcher_->pid > 0) {
        kill(watcher_->pid, SIGKILL);
        Reap(watcher_->pid);
    }
    if (watcher_->news >= 0) {
        close(watcher_->news);
    }
}

WatchNews ShareWatch::Take() {
    Watcher& watcher = *watcher_;
    WatchNews news;
    bool ended = false;
    while (watcher.news >= 0) {
        char piece[64 * kRecord];
        const ssize_t got = read(watcher.news, piece, sizeof piece);
        if (got > 0) {
            watcher.part.append(piece, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        ended = got == 0 || errno != EAGAIN;
        break;
    }
    std::size_t at = 0;
    for (; watcher.part.size() - at >= kRecord; at += kRecord) {
        std::int32_t code = 0;
        std::memcpy(&code, watcher.part.data() + at + 1, sizeof code);
        switch (watcher.part[at]) {
            case kStanding:
                watcher.standing = true;
                news.readNow = true;
                break;
            case kChanged:
                news.readNow = true;
                break;
            case kFailed:
                watcher.standing = false;
                news.readNow = true;
                break;
            case kNever:
                watcher.unsaid =
                    code == 0 ? NotOnShare(watcher.folder) : Refused(watcher.folder, code);
                watcher.noShare = code == 0;
                // Nothing follows it: the pipe goes now, not once the process is seen to end,
                // which may be a while yet on a busy machine.
                ended = true;
                break;
            default:
                break;
        }
    }
    watcher.part.erase(0, at);
    if (ended) {
        close(watcher.news);
        watcher.news = -1;
        if (waitpid(watcher.pid, nullptr, WNOHANG) == watcher.pid) {
            watcher.pid = -1;
        }
        if (!watcher.unsaid && !watcher.gaveUp) {
            watcher.unsaid = Ended(watcher.folder);
        }
    }
    if (watcher.unsaid && !watcher.gaveUp) {
        watcher.gaveUp = true;
        watcher.standing = false;
        news.gaveUp = std::move(watcher.unsaid);
        news.noShare = watcher.noShare;
        watcher.unsaid.reset();
    }
    news.standing = watcher.standing;
    return news;
}

std::intptr_t ShareWatch::Waitable() const {
    return watcher_->news;
}

}  // namespace varno
