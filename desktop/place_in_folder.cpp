// Puts files into a folder that other people can write, for scripts/deploy run as root: every
// step is taken relative to one descriptor of that folder, so that no name anyone changes in it
// while this runs can send a write, a mode or a rename anywhere else.
//
//   place_in_folder FOLDER STEP...
//   STEP: replace NAME MODE SOURCE   SOURCE's bytes as NAME with MODE (octal), renamed over
//                                    whatever stands at NAME
//         create NAME MODE SOURCE    the same, but only where nothing stands at NAME, not even
//                                    a dangling link; an existing NAME is never touched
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
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The cifs client's two magic numbers; linux/magic.h has neither.
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

struct Step {
    bool create = false;  // only where the name is free
    std::string name;
    mode_t mode = 0;
    std::string source;
    // What running the step gave.
    std::string hidden;  // the fresh name our file stands under, until it is put in place
    Descriptor file;
    mode_t shown = 0;  // the mode the folder's file system shows for it
    std::string outcome;
};

[[noreturn]] void Usage() {
    std::fputs("usage: place_in_folder FOLDER {replace|create} NAME MODE SOURCE ...\n", stderr);
    std::exit(2);
}

bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::vector<Step> ParseSteps(int argc, char** argv) {
    if (argc < 6 || (argc - 2) % 4 != 0) {
        Usage();
    }
    std::vector<Step> steps;
    for (int i = 2; i < argc; i += 4) {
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

// Opens an absolute path one folder at a time from the root, following no link at any step:
// a folder higher up that someone swapped for a link cannot lead the open elsewhere.
// The folders on the way are opened only as places (O_PATH), which needs no more than the
// right to pass through them; the folder itself is opened for real.
Descriptor OpenWithoutLinks(const std::string& path) {
    constexpr int kPassing = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    std::vector<std::string> components;
    for (std::size_t from = 0; from < path.size();) {
        const std::size_t slash = std::min(path.find('/', from), path.size());
        const std::string component = path.substr(from, slash - from);
        from = slash + 1;
        if (component == "..") {
            errno = EINVAL;  // a resolved path has none; one that does could climb anywhere
            return Descriptor();
        }
        if (!component.empty() && component != ".") {
            components.push_back(component);
        }
    }
    if (path.empty() || path.front() != '/') {
        errno = EINVAL;
        return Descriptor();
    }
    Descriptor at(open("/", components.empty() ? kFolder : kPassing));
    for (std::size_t i = 0; at.valid() && i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        at = Descriptor(openat(at.get(), components[i].c_str(), last ? kFolder : kPassing));
    }
    return at;
}

class Placement {
public:
    Placement(std::string folder, std::vector<Step> steps)
        : folder_(std::move(folder)), steps_(std::move(steps)) {}

    int Run() {
        // The admin's path is theirs, links in it included, and scripts/deploy has resolved
        // it; every component of it must still be the folder it named, not a link put there
        // since by someone who can write the folder above.
        folder_fd_ = OpenWithoutLinks(folder_);
        if (!folder_fd_.valid()) {
            return Fail("open the folder", folder_,
                        errno == ELOOP || errno == ENOTDIR
                            ? "it is no longer a folder but a link or a file; see who changed "
                              "it, then deploy again"
                            : std::strerror(errno));
        }
        for (Step& step : steps_) {
            if (step.create) {
                struct stat there {};
                if (fstatat(folder_fd_.get(), step.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) ==
                    0) {
                    step.outcome = "kept";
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
        std::fprintf(stderr, "deploy: could not %s %s: %s; %s\n", what.c_str(), path.c_str(),
                     why.c_str(),
                     placed_any_ ? "the files put in place before it stay, deploy again once "
                                   "this is put right"
                                 : "nothing in the folder was changed");
        return 1;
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
        for (const Step& step : steps_) {
            if ((step.outcome == "made" || step.outcome == "placed") &&
                !NameHolds(step.name, step.file)) {
                std::fprintf(stderr,
                             "deploy: %s is not the file deploy put there: another deploy, or "
                             "someone who can write the folder, changed it meanwhile; see who, "
                             "then deploy again\n",
                             Path(step.name).c_str());
                return false;
            }
        }
        return true;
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
    // from the others what the mode would give them, the admin hears what to set.
    void Notes() const {
        bool programs = false;
        for (const Step& step : steps_) {
            if (step.outcome != "made" && step.outcome != "placed") {
                continue;
            }
            programs = programs || (step.mode & 0111) != 0;
            const mode_t lost = step.mode & ~step.shown & 0777;
            if (lost == 0) {
                continue;
            }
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
            std::printf(
                "note %s shows %s with mode %04o though deploy set %04o, so not every "
                "user can %s it: %s.\n",
                folder_.c_str(), step.name.c_str(), static_cast<unsigned>(step.shown),
                static_cast<unsigned>(step.mode), cannot.c_str(), Remedy());
        }
        struct statvfs volume {};
        if (programs && fstatvfs(folder_fd_.get(), &volume) == 0 &&
            (volume.f_flag & ST_NOEXEC) != 0) {
            std::printf(
                "note %s is mounted noexec here, so no program in it can be started "
                "on this machine: mount it without noexec on every desktop.\n",
                folder_.c_str());
        }
    }

    // Where the modes are decided: by the client's mount options on cifs, by the server on
    // NFS; a file system this cannot tell gets all three.
    const char* Remedy() const {
        struct statfs system {};
        const long type =
            fstatfs(folder_fd_.get(), &system) == 0 ? static_cast<long>(system.f_type) : 0;
        if (type == kCifsMagic || type == kSmb2Magic) {
            return "mount the share with file_mode=0777,dir_mode=0777 among its cifs options";
        }
        if (type == NFS_SUPER_MAGIC) {
            return "set the mode on the NFS server itself, and see that its export keeps it";
        }
        return "a cifs mount needs file_mode=0777,dir_mode=0777 among its options, a Samba "
               "share create mask = 0777 and force create mode = 0666, an NFS export the mode "
               "set on its server";
    }

    std::string folder_;
    std::vector<Step> steps_;
    Descriptor folder_fd_;
    bool placed_any_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<Step> steps = ParseSteps(argc, argv);
    // An interrupt waits the moments the placing takes, so that no hidden file is left behind.
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&interrupts, signal);
    }
    sigprocmask(SIG_BLOCK, &interrupts, nullptr);
    return Placement(argv[1], std::move(steps)).Run();
}
