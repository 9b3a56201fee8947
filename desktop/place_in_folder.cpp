// Puts files into a folder that other people can write, for scripts/deploy run as root: the
// folder is found once, before anything is built, and every step after is taken relative to one
// descriptor of that very folder, so that no name anyone changes on its path or in it while
// deploy runs can send a write, a mode or a rename anywhere else.
//
//   place_in_folder resolve PATH
//       Finds the folder PATH names (see admin_folder.h) and prints its path with every link
//       resolved and a token that names it, each ended by a NUL byte; or says in one sentence on
//       stderr why it cannot be deployed into, with exit status 1.
//   place_in_folder place FOLDER TOKEN STEP...
//       FOLDER and TOKEN as resolve printed them; the folders still missing are made.
//   STEP: replace NAME MODE SOURCE   SOURCE's bytes as NAME with MODE (octal), renamed over
//                                    whatever stands at NAME
//         create NAME MODE SOURCE    the same, but only where nothing stands at NAME, not even
//                                    a dangling link; an existing NAME is never touched, but
//                                    looked at: one that is not a file of its own (a hard link,
//                                    a folder, a device) is refused, and one that does not give
//                                    everyone what MODE gives them is noted
//
// Every file is first written whole under a fresh hidden name, and nothing is put in place
// until all are, so a failure while writing leaves the folder as it was. The create steps go
// in first, then the replace steps in the order given, so that the last can name the others.
// Prints a line a step: "placed NAME", "made NAME", "kept NAME" (it was there) or "appeared
// NAME" (it came meanwhile); then "note SENTENCE" for each thing the admin must see to. A
// failure is one sentence on stderr and exit status 1.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "admin_folder.h"
#include "descriptor.h"
#include "system/cifs_client.h"
#include "system/mount_table.h"

namespace {

struct Step {
    bool create = false;  // only where the name is free
    std::string name;
    mode_t mode = 0;
    std::string source;
    // What running the step gave.
    std::string hidden;  // the fresh name our file stands under, until it is put in place
    Descriptor file;
    mode_t shown = 0;       // the mode the folder's file system shows for it, or for the kept file
    std::string kept_link;  // what a kept link names
    std::string outcome;
};

[[noreturn]] void Usage() {
    std::fputs(
        "usage: place_in_folder resolve PATH\n"
        "       place_in_folder place FOLDER TOKEN {replace|create} NAME MODE SOURCE ...\n",
        stderr);
    std::exit(2);
}

bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The steps, from argv[first] on.
std::vector<Step> ParseSteps(int argc, char** argv, int first) {
    if (argc < first + 4 || (argc - first) % 4 != 0) {
        Usage();
    }
    std::vector<Step> steps;
    for (int i = first; i < argc; i += 4) {
        const std::string kind = argv[i];
        Step step;
        step.create = kind == "create";
        step.name = argv[i + 1];
        char* end = nullptr;
        const unsigned long mode = std::strtoul(argv[i + 2], &end, 8);
        if ((kind != "replace" && !step.create) || !PlainName(step.name) || end == argv[i + 2] ||
            *end != '\0' || mode > 07777) {
            Usage();
        }
        step.mode = static_cast<mode_t>(mode);
        step.source = argv[i + 3];
        steps.push_back(std::move(step));
    }
    // The create steps first: a program must not appear before the file it opens at start.
    std::stable_partition(steps.begin(), steps.end(), [](const Step& s) { return s.create; });
    return steps;
}

class Placement {
public:
    Placement(std::string folder, std::string token, std::vector<Step> steps)
        : folder_(std::move(folder)), token_(std::move(token)), steps_(std::move(steps)) {}

    int Run() {
        // Only the folder found at the start will do: nothing on its path may have become a
        // link or another folder since.
        ReachedFolder reached = ReachFolder(folder_, token_);
        if (!reached.refusal.empty()) {
            std::fprintf(stderr, "deploy: %s\n", reached.refusal.c_str());
            return 1;
        }
        folder_fd_ = std::move(reached.folder);
        made_folders_ = std::move(reached.made);
        for (Step& step : steps_) {
            if (step.create) {
                // Asked of the server itself: a share's client, FUSE's too, may still show the
                // count of names it cached before the last deploy took its hidden name away.
                struct statx there {};
                if (statx(folder_fd_.get(), step.name.c_str(),
                          AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC,
                          STATX_TYPE | STATX_MODE | STATX_NLINK, &there) == 0) {
                    if (!Keep(step, there)) {
                        return FailAndTidy();
                    }
                    continue;
                }
                const int error = errno;
                if (error != ENOENT) {
                    return FailAndTidy("look at", Path(step.name), error);
                }
            }
            if (!WriteHidden(step)) {
                return FailAndTidy();
            }
        }
        for (Step& step : steps_) {
            const bool in_place =
                step.create ? step.outcome == "kept" || LinkIn(step) : RenameIn(step);
            if (!in_place) {
                return FailAndTidy();
            }
        }
        // The names are the folder's own data: without this a crash of the server could bring
        // back the old program beside the new launcher.
        if (fsync(folder_fd_.get()) != 0 && errno != EINVAL && errno != EOPNOTSUPP) {
            return Fail("save the new names in", folder_, std::strerror(errno));
        }
        if (!StillOurs()) {
            return 1;
        }
        for (const Step& step : steps_) {
            std::printf("%s %s\n", step.outcome.c_str(), step.name.c_str());
        }
        Notes();
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

private:
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    int Fail(const std::string& what, const std::string& path, const std::string& why) const {
        std::string changed = "nothing in the folder was changed";
        if (placed_any_) {
            changed = "the files put in place before it stay, deploy again once this is put right";
        } else if (!made_folders_.empty()) {
            changed =
                "nothing was changed but the empty folder " + made_folders_.back() + " made for it";
        }
        std::fprintf(stderr, "deploy: could not %s %s: %s; %s\n", what.c_str(), path.c_str(),
                     why.c_str(), changed.c_str());
        return 1;
    }

    // What stands at a create step's name is the office's and stays as it is; but a name that
    // holds no file of its own would take posts elsewhere, or nowhere, and is refused before
    // anything changes. A link is not followed: where it leads is not deploy's to judge.
    bool Keep(Step& step, const struct statx& there) {
        step.outcome = "kept";
        const std::string path = Path(step.name);
        if (S_ISLNK(there.stx_mode)) {
            const std::string target = LinkText(folder_fd_.get(), step.name);
            step.kept_link = target.empty() ? "a name deploy cannot read" : target;
            return true;
        }
        if (!S_ISREG(there.stx_mode)) {
            Fail("keep", path,
                 std::string("it is ") +
                     (S_ISDIR(there.stx_mode) ? "a folder" : "a device, pipe or socket") +
                     ", not a file: move it away, then deploy again for a starter");
            return false;
        }
        if (there.stx_nlink > 1) {
            Fail("keep", path,
                 "it is one file under " + std::to_string(there.stx_nlink) +
                     " names (a hard link), so posts into it would change it under the other "
                     "names too: give it a copy of its own (cp -p " +
                     path + " " + path + ".own && mv " + path + ".own " + path +
                     "), then deploy again");
            return false;
        }
        step.shown = there.stx_mode & 07777;
        return true;
    }

    // The hidden names are taken back after a failure.
    int FailAndTidy() {
        for (Step& step : steps_) {
            RemoveHidden(step);
        }
        return 1;
    }
    int FailAndTidy(const std::string& what, const std::string& path, int error) {
        Fail(what, path, std::strerror(error));
        return FailAndTidy();
    }

    // A name no one can have guessed, made by this very call (O_EXCL) and no link (O_NOFOLLOW):
    // from then on the file is reached only through its descriptor, wherever anyone moves it.
    bool WriteHidden(Step& step) {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device random;
        std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
        for (int attempt = 0; attempt < 100 && !step.file.valid(); ++attempt) {
            std::string name = "." + step.name + ".new-";
            for (int i = 0; i < 10; ++i) {
                name += kLetters[letter(random)];
            }
            step.file = Descriptor(OpenNew(name));
            if (step.file.valid()) {
                step.hidden = std::move(name);
            } else if (errno != EEXIST) {
                Fail("make a new file in", folder_, std::strerror(errno));
                return false;
            }
        }
        if (!step.file.valid()) {
            Fail("make a new file in", folder_, "every fresh name tried was taken");
            return false;
        }
        return Fill(step, "write the new " + step.name + " into", folder_);
    }

    int OpenNew(const std::string& name) const {
        return openat(folder_fd_.get(), name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                      S_IRUSR | S_IWUSR);
    }

    // The bytes, the mode on the open file, and all of it on the disk before a name makes
    // anyone start it.
    bool Fill(Step& step, const std::string& what, const std::string& where) {
        const Descriptor source(open(step.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!source.valid()) {
            Fail("read", step.source, std::strerror(errno));
            return false;
        }
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t got = read(source.get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                Fail("read", step.source, std::strerror(errno));
                return false;
            }
            if (got == 0) {
                break;
            }
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = write(step.file.get(), buffer.data() + done,
                                          static_cast<std::size_t>(got - done));
                if (put < 0 && errno != EINTR) {
                    Fail(what, where, std::strerror(errno));
                    return false;
                }
                done += std::max<ssize_t>(put, 0);
            }
        }
        struct stat made {};
        // A share that maps modes may refuse the change outright; what it shows is judged
        // in the notes.
        if ((fchmod(step.file.get(), step.mode) != 0 && errno != EPERM && errno != EOPNOTSUPP) ||
            fstat(step.file.get(), &made) != 0 || fsync(step.file.get()) != 0) {
            Fail(what, where, std::strerror(errno));
            return false;
        }
        step.shown = made.st_mode & 07777;
        return true;
    }

    // link(2) makes the name only where there is none, a dangling link included, so a file
    // that appeared meanwhile is never replaced.
    bool LinkIn(Step& step) {
        const int linked =
            linkat(folder_fd_.get(), step.hidden.c_str(), folder_fd_.get(), step.name.c_str(), 0);
        const int error = errno;
        if (linked != 0 && error != EEXIST && error != EPERM && error != EOPNOTSUPP &&
            error != ENOSYS) {
            Fail("put in place the new", Path(step.name), std::strerror(error));
            return false;
        }
        RemoveHidden(step);
        if (linked == 0) {
            step.outcome = "made";
        } else if (error == EEXIST) {
            step.outcome = "appeared";
        } else if (!MakeInPlace(step)) {
            return false;
        }
        placed_any_ = placed_any_ || step.outcome == "made";
        return true;
    }

    // A share without hard links: the file is made under its own name, again only where there
    // is none. A copy starting in that instant may find it short; the starter is one line,
    // written at once.
    bool MakeInPlace(Step& step) {
        step.file = Descriptor(OpenNew(step.name));
        if (!step.file.valid() && errno == EEXIST) {
            step.outcome = "appeared";
            return true;
        }
        if (!step.file.valid()) {
            Fail("make", Path(step.name), std::strerror(errno));
            return false;
        }
        if (!Fill(step, "write", Path(step.name))) {
            // Ours, and short: a program would refuse it, and no later deploy would replace it.
            step.hidden = step.name;
            RemoveHidden(step);
            return false;
        }
        step.outcome = "made";
        return true;
    }

    // A rename replaces whatever stands at the name, a link included, and follows nothing;
    // copies already running go on with the file they started from.
    bool RenameIn(Step& step) {
        if (renameat(folder_fd_.get(), step.hidden.c_str(), folder_fd_.get(), step.name.c_str()) !=
            0) {
            Fail("put in place the new", Path(step.name), std::strerror(errno));
            return false;
        }
        step.hidden.clear();
        step.outcome = "placed";
        placed_any_ = true;
        return true;
    }

    // Not a safeguard (nothing above went through a name), but the truth for the admin: a
    // name that someone renamed something else over meanwhile does not hold what was deployed.
    bool StillOurs() const {
        const auto changed = std::ranges::find_if(steps_, [this](const Step& step) {
            return (step.outcome == "made" || step.outcome == "placed") &&
                   !NameHolds(step.name, step.file);
        });
        if (changed == steps_.end()) {
            return true;
        }
        std::fprintf(stderr,
                     "deploy: %s is not the file deploy put there: another deploy, or someone "
                     "who can write the folder, changed it meanwhile; see who, then deploy "
                     "again\n",
                     Path(changed->name).c_str());
        return false;
    }

    // Whether `name` in the folder, not followed if it is a link, is the open `file`.
    bool NameHolds(const std::string& name, const Descriptor& file) const {
        struct stat there {};
        struct stat ours {};
        return file.valid() &&
               fstatat(folder_fd_.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
               fstat(file.get(), &ours) == 0 && there.st_dev == ours.st_dev &&
               there.st_ino == ours.st_ino;
    }

    // Only a hidden name that still holds our file is removed: whatever someone has put under
    // it instead is theirs.
    void RemoveHidden(Step& step) const {
        if (!step.hidden.empty() && NameHolds(step.hidden, step.file)) {
            unlinkat(folder_fd_.get(), step.hidden.c_str(), 0);
        }
        step.hidden.clear();
    }

    // A share that maps owners and modes shows its own, whatever was set: where that takes
    // from the others what the mode would give them, the admin hears what to set. A kept file
    // is held to what a made one would get, on every deploy until it has it.
    void Notes() const {
        bool programs = false;
        bool mapped = false;  // the folder's file system shows modes other than those set
        for (const Step& step : steps_) {
            if (step.outcome == "made" || step.outcome == "placed") {
                programs = programs || (step.mode & 0111) != 0;
                mapped = mapped || step.shown != step.mode;
            }
        }
        for (const Step& step : steps_) {
            const bool ours = step.outcome == "made" || step.outcome == "placed";
            if (step.outcome == "kept" && !step.kept_link.empty()) {
                std::printf(
                    "note %s is a link to %s, which deploy neither follows nor checks: see "
                    "that it leads to a file every user may read and write, or remove it and "
                    "deploy again for a starter.\n",
                    Path(step.name).c_str(), step.kept_link.c_str());
                continue;
            }
            // Of a kept file, only what it gives the others to read and write counts.
            const mode_t lost = step.mode & ~step.shown & (ours ? 0777 : 0666);
            if ((!ours && step.outcome != "kept") || lost == 0) {
                continue;
            }
            if (ours) {
                std::printf(
                    "note %s shows %s with mode %04o though deploy set %04o, so not every "
                    "user can %s it: %s.\n",
                    folder_.c_str(), step.name.c_str(), static_cast<unsigned>(step.shown),
                    static_cast<unsigned>(step.mode), Rights(lost).c_str(), Remedy().c_str());
            } else {
                const std::string chmod = "chmod a+rw " + Path(step.name);
                std::printf("note %s has mode %04o, so not every user can %s it: %s.\n",
                            Path(step.name).c_str(), static_cast<unsigned>(step.shown),
                            Rights(lost).c_str(),
                            mapped || !KeepsModes() ? Remedy().c_str() : chmod.c_str());
            }
        }
        NoteFuse();
        struct statvfs volume {};
        if (programs && fstatvfs(folder_fd_.get(), &volume) == 0 &&
            (volume.f_flag & ST_NOEXEC) != 0) {
            std::printf(
                "note %s is mounted noexec here, so no program in it can be started "
                "on this machine: mount it without noexec on every desktop.\n",
                folder_.c_str());
        }
    }

    // The program posts on a FUSE or overlay mount only where it can tell that every copy that
    // posts there sees the same file and locks (mount_table.h): elsewhere it shows the messages
    // and refuses each post, and the admin hears it now rather than from the office.
    void NoteFuse() const {
        const std::optional<varno::LayeredMount> layer =
            varno::LayeredMountHolding(folder_fd_.get());
        if (!layer || layer->reachesEveryCopy) {
            return;
        }
        const varno::Mount& mount = layer->mount;
        std::printf(
            "note %s is on a %s mount (%s of %s) where the program cannot tell that the "
            "locks keep posts from two desktops apart, so it shows the messages there but "
            "refuses every post: mount the share on every desktop with the system's own client "
            "(mount -t cifs or mount -t nfs), or deploy onto a folder of this machine's disks.\n",
            folder_.c_str(), layer->overlay ? "overlay" : "FUSE",
            mount.type.empty() ? "fuse" : mount.type.c_str(),
            mount.source.empty() ? "a source it does not name" : mount.source.c_str());
    }

    static std::string Rights(mode_t lost) {
        struct Right {
            mode_t bits;
            const char* verb;
        };
        static constexpr Right kRights[] = {{0444, "read"}, {0222, "write"}, {0111, "run"}};
        std::string cannot;
        for (const Right& right : kRights) {
            if ((lost & right.bits) != 0) {
                cannot += (cannot.empty() ? "" : " or ") + std::string(right.verb);
            }
        }
        return cannot;
    }

    // Where the modes are decided: by the client's mount options on cifs, by the server on
    // NFS; a file system this cannot tell gets all three.
    std::string Remedy() const {
        const long type = FileSystem();
        if (varno::IsCifsClient(type)) {
            return "mount the share with file_mode=0777,dir_mode=0777 among its cifs options";
        }
        if (type == NFS_SUPER_MAGIC) {
            return "set the mode on the NFS server itself, and see that its export keeps it";
        }
        return "a cifs mount needs file_mode=0777,dir_mode=0777 among its options, a Samba "
               "share create mask = 0777 and force create mode = 0666, an NFS export the mode "
               "set on its server";
    }

    long FileSystem() const {
        struct statfs system {};
        return fstatfs(folder_fd_.get(), &system) == 0 ? static_cast<long>(system.f_type) : 0;
    }

    // Whether a chmod here gives a file the mode it says, as on this machine's own disks; a
    // share or a FUSE layer may map modes of its own.
    bool KeepsModes() const {
        const long type = FileSystem();
        return type != 0 && !varno::IsCifsClient(type) && type != NFS_SUPER_MAGIC &&
               type != FUSE_SUPER_MAGIC;
    }

    std::string folder_;
    std::string token_;
    std::vector<Step> steps_;
    Descriptor folder_fd_;
    std::vector<std::string> made_folders_;
    bool placed_any_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "resolve" && argc == 3) {
        const FoundFolder found = FindFolder(argv[2]);
        if (!found.refusal.empty()) {
            std::fprintf(stderr, "deploy: %s\n", found.refusal.c_str());
            return 1;
        }
        std::fwrite(found.path.c_str(), 1, found.path.size() + 1, stdout);
        std::fwrite(found.token.c_str(), 1, found.token.size() + 1, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (command != "place" || argc < 4) {
        Usage();
    }
    std::vector<Step> steps = ParseSteps(argc, argv, 4);
    // An interrupt waits the moments the placing takes, so that no hidden file is left behind.
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&interrupts, signal);
    }
    sigprocmask(SIG_BLOCK, &interrupts, nullptr);
    return Placement(argv[2], argv[3], std::move(steps)).Run();
}
