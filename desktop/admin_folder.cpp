// Finds the admin's folder once, following only links no one else could have put on its path,
// and reaches it again later only as that very folder.
#include "admin_folder.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string_view>

namespace {

// Names on the way are opened only as places: that needs no more than the right to pass
// through the folder above, and opens a link itself rather than what it names.
constexpr int kPlace = O_PATH | O_NOFOLLOW | O_CLOEXEC;
// Opens a folder for real use, which needs the right to read it, unlike kPlace. With O_NOFOLLOW
// and O_DIRECTORY together, a link or a file standing under that name makes the open fail.
constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
// As the system resolves a path: more links than this on one path is a loop.
constexpr int kMostLinks = 40;
// Begins with a semicolon because it is added to a sentence that has no full stop yet. ReachFolder
// words its own endings, since it may already have made folders.
constexpr const char* kNothingDone = "; nothing was built or deployed";

struct Piece {
    std::string name;
    int link = -1;  // the link whose text it came from, by its index; -1: the admin's own text
};

// Splits a path at its slashes and drops empty names and ".", so "/srv//a/./b/" gives srv, a, b. A
// ".." is kept, because what it leads to depends on the links met before it. With no slash left,
// the end of the text is taken as one and the loop stops.
std::deque<Piece> Pieces(const std::string& path, int link) {
    std::deque<Piece> pieces;
    for (std::size_t from = 0; from <= path.size();) {
        const std::size_t slash = std::min(path.find('/', from), path.size());
        std::string name = path.substr(from, slash - from);
        from = slash + 1;
        if (!name.empty() && name != ".") {
            pieces.push_back({std::move(name), link});
        }
    }
    return pieces;
}

// A sentence of its parts, joined in one string.
std::string Words(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
        text += part;
    }
    return text;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string path;
    for (const std::string& name : names) {
        path += "/" + name;
    }
    return path.empty() ? "/" : path;
}

// The root is the one folder whose path already ends in a slash; adding another would give
// "//name".
std::string Within(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// An account without a passwd entry, as files on a share may have, is named by its number.
std::string UserName(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry != nullptr ? "user " + std::string(entry->pw_name) : "uid " + std::to_string(uid);
}

std::string Me() {
    return UserName(geteuid());
}

// Someone else could have made the link unless it is root's or this user's, or the folder
// that holds it is writable by root and this user alone. The link's own owner counts, not the
// folder's: whoever made a link owns it, and a folder's owner is no one the admin chose.
bool MayFollow(const struct stat& holder, const struct stat& link) {
    const uid_t me = geteuid();
    const bool trusted_link = link.st_uid == 0 || link.st_uid == me;
    // Any group or world write bit rules the folder out, sticky or not: in a root-owned folder of
    // mode 1777, a link is followed only if root or this user owns it.
    const bool private_holder =
        (holder.st_uid == 0 || holder.st_uid == me) && (holder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    return trusted_link || private_holder;
}

// If the file system cannot be asked, the answer is no, and the caller gives its general reason
// instead.
bool OnNfs(int folder) {
    struct statfs system {};
    return fstatfs(folder, &system) == 0 && system.f_type == NFS_SUPER_MAGIC;
}

// Why this user may not make files in `folder` (at `path`), or the folders still missing of
// `full` there, in one sentence; empty where it may.
std::string WhyNotWritable(int folder, const std::string& path, const std::string& full,
                           bool missing) {
    // The empty path with AT_EMPTY_PATH asks about the open folder itself, not about whatever now
    // stands at its path. AT_EACCESS checks the effective user, the same one Me() names. Making an
    // entry needs both the write and the search right.
    if (faccessat(folder, "", W_OK | X_OK, AT_EMPTY_PATH | AT_EACCESS) == 0) {
        return {};
    }
    const int error = errno;
    if (error == EROFS) {
        return (missing ? full + " cannot be made in " + path : path + " cannot be written") +
               ": it lies on a file system mounted read-only here; mount it read-write, or give " +
               "a folder on one that is" + kNothingDone;
    }
    if (error != EACCES && error != EPERM) {
        return "could not look at " + path + ": " + std::strerror(error) + kNothingDone;
    }
    if (geteuid() == 0 && OnNfs(folder)) {
        // The server decides, and with root_squash it takes root for nobody.
        return (missing ? full + " does not exist, and root cannot make it in " + path
                        : "root cannot write in " + path) +
               ": this NFS share counts root as nobody (root_squash), and nobody may not write " +
               "there; let nobody write in " + path + ", or run deploy as the folder's owner" +
               kNothingDone;
    }
    if (missing) {
        return full + " does not exist and " + Me() + " cannot make it in " + path +
               ": make it there first, or run deploy as a user who can" + kNothingDone;
    }
    return Me() + " cannot write in " + path + ": run deploy as a user who can, or let " + Me() +
           " write in it" + kNothingDone;
}

// Reads the device:inode:depth text that FindFolder writes. The extra %c catches trailing text:
// "5:77:2" converts three fields and passes, while "5:77:2x" converts four and is refused.
bool ParseToken(const std::string& token, dev_t& device, ino_t& inode, std::size_t& depth) {
    std::uintmax_t dev = 0;
    std::uintmax_t ino = 0;
    std::uintmax_t names = 0;
    char end = 0;
    if (std::sscanf(token.c_str(), "%ju:%ju:%ju%c", &dev, &ino, &names, &end) != 3) {
        return false;
    }
    device = static_cast<dev_t>(dev);
    inode = static_cast<ino_t>(ino);
    depth = static_cast<std::size_t>(names);
    return true;
}

}  // namespace

// An empty `name` reads the link that `at` itself holds open, which is how FindFolder reads the
// very link it has just checked. A failed read gives an empty text, which FindFolder refuses.
std::string LinkText(int at, const std::string& name) {
    std::string text(PATH_MAX, '\0');
    const ssize_t size = readlinkat(at, name.c_str(), text.data(), text.size());
    text.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
    return text;
}

// Resolves the path name by name, as the kernel would, but judges each link before following it.
// `folders` stays one longer than `names`, as it also holds "/", so its last entry is the folder
// reached so far. On success the result holds the path free of links and a token by which
// ReachFolder can recognise the folder again.
FoundFolder FindFolder(const std::string& given) {
    FoundFolder found;
    const auto refuse = [&found](std::string why) {
        found.refusal = std::move(why);
        return std::move(found);
    };
    if (given.empty() || given.front() != '/') {
        return refuse(given + " is not an absolute path" + kNothingDone);
    }
    std::deque<Piece> todo = Pieces(given, -1);
    // The folders found so far, "/" first, each open as a place, and their names.
    std::vector<Descriptor> folders;
    folders.emplace_back(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    std::vector<std::string> links;  // each link followed, by its path, for what deploy says
    std::vector<std::string> missing;
    while (!todo.empty()) {
        const Piece piece = std::move(todo.front());
        todo.pop_front();
        const std::string here = Joined(names);
        // Below the first missing name nothing can be looked up, so the rest are only collected. A
        // ".." there is refused, since there is no folder to go up from.
        if (!missing.empty()) {
            if (piece.name == "..") {
                return refuse(given + " cannot be made: it goes up (..) out of " +
                              Within(Joined(names), missing.front()) +
                              ", which does not exist yet" + kNothingDone);
            }
            missing.push_back(piece.name);
            continue;
        }
        if (piece.name == "..") {
            // At "/" a ".." stays where it is, as the system has it.
            if (!names.empty()) {
                names.pop_back();
                folders.pop_back();
            }
            continue;
        }
        const std::string path = Within(here, piece.name);
        // Opened from the descriptor of the folder above, not by the full path, so a change higher
        // up cannot lead the walk elsewhere. The type, owner and text are then all read from this
        // one descriptor.
        Descriptor at(openat(folders.back().get(), piece.name.c_str(), kPlace));
        struct stat what {};
        if (!at.valid() || fstat(at.get(), &what) != 0) {
            const int error = errno;
            if (error != ENOENT) {
                return refuse("could not look at " + path + ": " + std::strerror(error) +
                              kNothingDone);
            }
            // Folders are made only for names the admin wrote. A missing name that came from a
            // link's text means the link dangles, so the message names that link.
            if (piece.link >= 0) {
                return refuse(links[static_cast<std::size_t>(piece.link)] +
                              " leads to nothing: point it at the share's folder, or give that " +
                              "folder itself" + kNothingDone);
            }
            missing.push_back(piece.name);
            continue;
        }
        if (S_ISDIR(what.st_mode)) {
            folders.push_back(std::move(at));
            names.push_back(piece.name);
            continue;
        }
        // Something other than a folder or a link: if it is the last name, the given path itself
        // is not a folder; otherwise it blocks the names after it.
        if (!S_ISLNK(what.st_mode)) {
            return refuse(todo.empty()
                              ? Words({given, " is not a folder: give the folder to deploy into",
                                       kNothingDone})
                              : Words({given, " cannot be made, as ", path,
                                       " is not a folder: give a folder that exists or can be made",
                                       kNothingDone}));
        }
        struct stat holder {};
        if (fstat(folders.back().get(), &holder) != 0) {
            return refuse(
                Words({"could not look at ", here, ": ", std::strerror(errno), kNothingDone}));
        }
        const std::string target = LinkText(at.get(), "");
        if (!MayFollow(holder, what)) {
            return refuse(Words(
                {path, " is a link owned by ", UserName(what.st_uid), ", in a folder others than ",
                 Me(),
                 " may write, so deploy does not follow it: ", "give the folder it leads to (",
                 target, ") itself, once you have seen that it is the share's", kNothingDone}));
        }
        // The list counts links over the whole path: forty are followed and the next one is
        // refused, which ends a loop such as a -> b -> a.
        if (target.empty() || links.size() == kMostLinks) {
            return refuse(
                Words({path, " leads through a loop of links, or a link that names nothing",
                       kNothingDone}));
        }
        links.push_back(Words({path, " (a link to ", target, ")"}));
        std::deque<Piece> more = Pieces(target, static_cast<int>(links.size() - 1));
        // An absolute target starts again from "/", the one descriptor kept. A relative one goes
        // on from the folder holding the link, which is still last in `folders`.
        if (target.front() == '/') {
            folders.resize(1);
            names.clear();
        }
        // The link's names go before those still waiting: at /srv/a, a link to ../c with d left to
        // walk makes the list "..", c, d, and ends in /srv/c/d.
        todo.insert(todo.begin(), more.begin(), more.end());
    }

    const std::string existing = Joined(names);
    std::vector<std::string> all = names;
    all.insert(all.end(), missing.begin(), missing.end());
    found.path = Joined(all);
    // Asked of the deepest folder that exists, because that is where the first missing one would
    // be made.
    found.refusal = WhyNotWritable(folders.back().get(), existing, found.path, !missing.empty());
    struct stat folder {};
    if (found.refusal.empty() && fstat(folders.back().get(), &folder) != 0) {
        found.refusal = "could not look at " + existing + ": " + std::strerror(errno);
    }
    // The depth counts the names that existed: for /srv/share/new/x with `new` missing it is 2,
    // and the device and inode are those of /srv/share. After a refusal the token identifies
    // nothing.
    found.token = std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino) + ":" +
                  std::to_string(names.size());
    return found;
}

// Walks the path from FindFolder again without following a link, checks that the folder at the
// token's depth is the same one, and only then makes the missing names below it. On a refusal no
// descriptor is returned, but `made` still lists the folders already created.
ReachedFolder ReachFolder(const std::string& path, const std::string& token) {
    ReachedFolder reached;
    const auto refuse = [&reached](std::string why) {
        reached.folder = Descriptor();
        reached.refusal = std::move(why);
        return std::move(reached);
    };
    dev_t device = 0;
    ino_t inode = 0;
    std::size_t depth = 0;
    std::vector<std::string> names;
    for (Piece& piece : Pieces(path, -1)) {
        names.push_back(std::move(piece.name));
    }
    // A resolved path contains no "..", and one here would break the match between the depth and
    // the names.
    const bool plain = std::find(names.begin(), names.end(), "..") == names.end();
    if (!ParseToken(token, device, inode, depth) || depth > names.size() || !plain ||
        path.empty() || path.front() != '/') {
        return refuse("deploy's helper was given " + path + " and " + token +
                      ", which do not name a folder it found");
    }

    const std::vector<std::string> up_to(names.begin(),
                                         names.begin() + static_cast<std::ptrdiff_t>(depth));
    const std::string found = Joined(up_to);
    // At depth 0 the folder found was "/" itself, so it is opened for use at once; otherwise it is
    // only the start of the walk.
    Descriptor at(open("/", depth == 0 ? kFolder : O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Folders on the way need only the right to pass through; the last is opened with kFolder. A
    // link at any step fails the open, leaves `at` invalid and ends the loop.
    for (std::size_t i = 0; at.valid() && i < depth; ++i) {
        at = Descriptor(
            openat(at.get(), names[i].c_str(), i + 1 == depth ? kFolder : kPlace | O_DIRECTORY));
    }
    struct stat now {};
    // The name alone proves nothing, as another folder may have been put there; device and inode
    // together identify the one found earlier.
    const bool same =
        at.valid() && fstat(at.get(), &now) == 0 && now.st_dev == device && now.st_ino == inode;
    if (!same) {
        return refuse(found + " is no longer the folder deploy found when it started: a link, " +
                      "a file or another folder stands on its path now; see who changed it, " +
                      "then deploy again; nothing in the folder was changed");
    }
    std::string made_so_far = found;
    for (std::size_t i = depth; i < names.size(); ++i) {
        made_so_far = Within(made_so_far, names[i]);
        // As mkdir -p makes them: 0777 less the umask, and one that came meanwhile will do.
        const bool made = mkdirat(at.get(), names[i].c_str(), 0777) == 0;
        if (!made && errno != EEXIST) {
            // Taken before the strings are built, since that work may change errno.
            const std::string why = std::strerror(errno);
            return refuse(
                Words({"could not make ", made_so_far, ": ", why, "; ",
                       reached.made.empty() ? "nothing was changed"
                                            : "only the empty folders before it were made"}));
        }
        // Opened again without following links, because a name that already existed may be a link
        // or a file. The next name is then made inside this descriptor.
        at = Descriptor(openat(at.get(), names[i].c_str(), kFolder));
        if (!at.valid()) {
            return refuse(Words({made_so_far,
                                 " is no longer a folder but a link or a file: see who changed "
                                 "it, then deploy again; nothing but empty folders was made"}));
        }
        // Only folders this call created are listed; one that appeared meanwhile is used but not
        // counted as made here.
        if (made) {
            reached.made.push_back(made_so_far);
        }
    }
    reached.folder = std::move(at);
    return reached;
}
