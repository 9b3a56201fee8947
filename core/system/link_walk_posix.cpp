// The way to the message file through links: who could have made each link on it or put it where
// it stands, and whether each of them could have written the file it leads to anyway.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/cifs_client.h"
#include "system/link_walk.h"
#include "system/posix_calls.h"

namespace varno {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameIn(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// cifs, or the old smbfs (0x517B).
std::optional<bool> OnSmbClient(int place) {
    constexpr decltype(statfs::f_type) kSmbfs = 0x517B;
    struct statfs system {};
    if (Posix().fstatfs(place, &system) != 0) {
        return std::nullopt;
    }
    return IsCifsClient(system.f_type) || system.f_type == kSmbfs;
}

namespace {

constexpr int kPlaces = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int kMostLinks = 40;  // as many as the kernel follows in one path

// Someone other than the poster and root who may have made a link on the way, or put it where
// it stands.
struct Maker {
    enum class Kind { User, Group, Anyone };
    Kind kind;
    unsigned id = 0;  // the user's or the group's
};

// Whoever runs the program gains nothing by a link of their own, and root could write the
// file anyway.
bool GainsNothing(uid_t user) {
    return user == 0 || user == geteuid();
}

// A folder or file as the rule looks at it: its owner and mode, and whether an access list may
// grant or take away more than the mode shows.
struct Seen {
    struct stat info {};
    bool accessList = false;
};

// Where the system cannot say, a list is taken to be there: it can only make the rule stricter.
std::optional<Seen> Look(int fd) {
    Seen seen;
    if (Posix().fstat(fd, &seen.info) != 0) {
        return std::nullopt;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    seen.accessList = Posix().getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0 ||
                      (errno != ENODATA && errno != ENOTSUP);
    return seen;
}

// Who besides a link's owner could have put another link of theirs in its place: the folder's
// owner, who may always give themselves leave; in a sticky folder nobody else, since there the
// kernel lets only the owner of a name and the folder's rename or remove it; elsewhere the group
// or everyone, as the mode lets them write, and anyone at all where an access list may name
// writers (the group's bits are then the most that any of them has).
void AddWritersOf(const Seen& folder, std::vector<Maker>& makers) {
    const struct stat& info = folder.info;
    if (!GainsNothing(info.st_uid)) {
        makers.push_back({Maker::Kind::User, info.st_uid});
    }
    if ((info.st_mode & S_ISVTX) != 0) {
        return;
    }
    const bool group = (info.st_mode & S_IWGRP) != 0;
    if ((info.st_mode & S_IWOTH) != 0 || (group && folder.accessList)) {
        makers.push_back({Maker::Kind::Anyone});
    } else if (group) {
        makers.push_back({Maker::Kind::Group, info.st_gid});
    }
}

// Whether `user` is a member of `group`, as the system's user database says; nothing where it
// does not know the user.
std::optional<bool> InGroup(uid_t user, gid_t group) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> text(16384);
    if (getpwuid_r(user, &entry, text.data(), text.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        if (static_cast<std::size_t>(count) <= groups.size()) {
            return std::nullopt;
        }
        groups.resize(static_cast<std::size_t>(count));
    }
    return std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

// Whether `maker` could write `file` themselves: as its owner, who may always give themselves
// leave, or through the bits of its mode the kernel would apply to them (the group's to a
// member of the file's group, the others' to anyone else). An access list may take away from
// a user what the mode grants everyone, so with one the owner alone counts.
bool MayWrite(const Maker& maker, const Seen& file) {
    const struct stat& info = file.info;
    if (maker.kind == Maker::Kind::User && maker.id == info.st_uid) {
        return true;
    }
    if (file.accessList) {
        return false;
    }
    const bool group = (info.st_mode & S_IWGRP) != 0;
    const bool others = (info.st_mode & S_IWOTH) != 0;
    switch (maker.kind) {
        case Maker::Kind::User: {
            const std::optional<bool> member = InGroup(maker.id, info.st_gid);
            return member ? (*member ? group : others) : group && others;
        }
        case Maker::Kind::Group:
            // A member of another group may belong to the file's as well, or not.
            return maker.id == info.st_gid ? group : group && others;
        case Maker::Kind::Anyone:
            return group && others;
    }
    return false;
}

// One walk from a folder to the file, link by link. A post or a read that followed a link would
// write or show, with the poster's rights, the file it leads to: that gains its maker nothing
// only where they could write that file themselves, and the same holds for whoever could have put
// another link in its place. So each link whose owner is someone else than the poster or root
// adds them, and the folder's writers, to those who must be able to write the file that the walk
// ends at; the file is judged once it is open, so that nothing changed meanwhile is judged in its
// place. On an SMB share the client gives every file the owner of its mount options and links
// lead into each desktop's own files, so there no link is followed at all.
class Walk {
public:
    Walk(FileHandle folder, int flags) : folder_(std::move(folder)), flags_(flags) {}

    OpenedByName To(const std::string& name) {
        std::deque<std::string> names{name};
        int links = 0;
        while (!names.empty()) {
            std::string next = std::move(names.front());
            names.pop_front();
            const bool last = names.empty();
            if (next.empty() || next == ".") {
                if (!last) {
                    continue;
                }
                next.assign(1, '.');
            }
            if (last && makers_.empty()) {
                FileHandle file(Posix().openat(folder_.Get(), next.c_str(), flags_, 0));
                if (file.IsOpen()) {
                    return Judged(std::move(file));
                }
                if (errno != ELOOP) {
                    return Failed(errno);
                }
            }
            FileHandle node(
                Posix().openat(folder_.Get(), next.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
            struct stat info {};
            if (!node.IsOpen() || Posix().fstat(node.Get(), &info) != 0) {
                return Failed(errno);
            }
            if (S_ISLNK(info.st_mode) || last) {
                if (++links > kMostLinks) {
                    return Failed(ELOOP);
                }
            }
            if (S_ISLNK(info.st_mode)) {
                if (!Admit(info)) {
                    return Refused();
                }
                std::string target(PATH_MAX, '\0');
                const ssize_t length =
                    Posix().readlinkat(node.Get(), "", target.data(), target.size());
                if (length < 0 || static_cast<std::size_t>(length) == target.size()) {
                    return Failed(length < 0 ? errno : ENAMETOOLONG);
                }
                target.resize(static_cast<std::size_t>(length));
                if (target.starts_with('/')) {
                    folder_ = FileHandle(Posix().open("/", kPlaces, 0));
                    if (!folder_.IsOpen()) {
                        return Failed(errno);
                    }
                }
                std::deque<std::string> parts;
                for (std::size_t at = 0; at <= target.size();) {
                    const std::size_t slash = std::min(target.find('/', at), target.size());
                    parts.push_back(target.substr(at, slash - at));
                    at = slash + 1;
                }
                names.insert(names.begin(), parts.begin(), parts.end());
            } else if (last && makers_.empty()) {
                names.push_front(next);  // a link at the open, and none now: swapped since
            } else if (last) {
                return JudgedThenOpened(std::move(node));
            } else if (S_ISDIR(info.st_mode)) {
                folder_ = std::move(node);
            } else {
                return Failed(ENOTDIR);
            }
        }
        return Failed(ENOENT);
    }

private:
    // Whether the link with `info`, in the folder the walk is in, may be followed as far as its
    // owner and folder go; those it leaves to judge by the file are in makers_.
    bool Admit(const struct stat& info) {
        if (OnSmbClient(folder_.Get()) != false) {
            return false;
        }
        if (GainsNothing(info.st_uid)) {
            return true;
        }
        const std::optional<Seen> folder = Look(folder_.Get());
        if (!folder) {
            return false;
        }
        makers_.push_back({Maker::Kind::User, info.st_uid});
        AddWritersOf(*folder, makers_);
        return true;
    }

    // What a link of someone else's leads to is judged before it is opened, since the open
    // alone can act with the poster's rights (a watchdog device arms, a tape rewinds, a FIFO's
    // reader learns of a writer); it is then opened through the place judged, which names
    // that same file whatever is put at its name meanwhile.
    OpenedByName JudgedThenOpened(FileHandle place) {
        OpenedByName judged = Judged(std::move(place));
        if (!judged.file.IsOpen()) {
            return judged;
        }
        const std::string held = "/proc/self/fd/" + std::to_string(judged.file.Get());
        FileHandle file(Posix().open(held.c_str(), flags_ & ~O_NOFOLLOW, 0));
        if (!file.IsOpen()) {
            return Failed(errno);
        }
        OpenedByName opened;
        opened.file = std::move(file);
        return opened;
    }

    OpenedByName Judged(FileHandle file) {
        if (!makers_.empty()) {
            const std::optional<Seen> seen = Look(file.Get());
            if (!seen || !std::ranges::all_of(
                             makers_, [&](const Maker& maker) { return MayWrite(maker, *seen); })) {
                return Refused();
            }
        }
        OpenedByName opened;
        opened.file = std::move(file);
        return opened;
    }

    static OpenedByName Failed(int error) {
        OpenedByName failed;
        failed.error = error;
        return failed;
    }

    static OpenedByName Refused() {
        OpenedByName refused;
        refused.linkRefused = true;
        return refused;
    }

    FileHandle folder_;
    const int flags_;
    std::vector<Maker> makers_;
};

}  // namespace

OpenedByName OpenByName(const std::string& path, int flags) {
    flags |= O_NOFOLLOW | O_CLOEXEC;
    OpenedByName opened{FileHandle(Posix().open(path.c_str(), flags, 0))};
    if (opened.file.IsOpen() || errno != ELOOP) {
        opened.error = opened.file.IsOpen() ? 0 : errno;
        return opened;
    }
    // The folders up to the file's own are the program's, as found where it lies.
    FileHandle folder(Posix().open(FolderOf(path).c_str(), kPlaces, 0));
    if (!folder.IsOpen()) {
        opened.error = errno;
        return opened;
    }
    return Walk(std::move(folder), flags).To(NameIn(path));
}

}  // namespace varno
