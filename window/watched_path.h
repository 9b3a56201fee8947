// What the file watcher asks the system about a path: what it names now, and why a watch on it
// was refused, in Russian for the admin who reads the program's output.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace varno {

// The file or folder at a path: another one put in its place (by a rename, or deleted and made
// again) has another identity, though the path is the same.
struct PathIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const PathIdentity&) const = default;
};

// What stands at `path` now; nothing where nothing does.
std::optional<PathIdentity> IdentityOf(const QString& path);

// Why the system gives this program no change notices at all now (every instance the user may
// have is taken); nothing where it does.
std::optional<QString> NoticesRefused();

// Why the system refused to watch `path`; nothing where nothing stands there any more, so that
// nothing was refused.
std::optional<QString> WatchRefused(const QString& path);

}  // namespace varno
