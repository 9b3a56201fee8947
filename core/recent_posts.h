// The posts this copy reported as posted, watched for a while: a block that another copy's late
// write came to stand over is appended again, once, so that no post told as saved stays lost.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "append_sequence.h"
#include "file_io.h"

namespace varno {

// Why: a share whose server restarts frees the locks it held, and a copy whose write was on its
// way then sends it, once the server is back, to the end it asked for before: over whatever another
// copy appended meanwhile, under a lock that was its own by then (the SMB client does this; NFS
// fails the late write instead). The copy that wrote the lost block is the only one that knows
// its bytes, so it is the one that looks.
class RecentPosts {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // How long a post is watched: longer than a share's client holds a write back while the
    // server is away and comes back.
    static constexpr std::chrono::minutes kWatchedFor{5};
    // How often the file is looked at for them, at most, while any is watched.
    static constexpr std::chrono::seconds kLookEvery{2};
    // The most watched at once, the latest: far more than anyone types in five minutes.
    static constexpr std::size_t kMostWatched = 1024;

    // `stamp` is the file as read back after the post: the post's own change is no reason to
    // look.
    void Remember(WrittenBlock block, TimePoint now, const std::optional<FileStamp>& stamp);
    // Where the file's stamp as the poll last saw it (`stamp`) moved since the last look and a
    // look is due, reads the file from the oldest watched block on, once, and looks at each
    // block: still at its place, or moved by an edit, it stays watched. Gone, from a file that is
    // still the one it was written to, and with another block begun where it stood, it was
    // written over, and is appended again and the new one watched. True where anything was
    // appended. Looking only after the stamp moved keeps the poll of a file that stands as
    // cheap as ever: a block written over moves it.
    bool LookAfter(TimePoint now, const std::optional<FileStamp>& stamp);

    bool Watching() const { return !watched_.empty(); }

private:
    struct Watched {
        WrittenBlock block;
        TimePoint until;
    };

    std::vector<Watched> watched_;
    TimePoint nextLook_{};
    std::optional<FileStamp> lookedAt_;  // the stamp the last look was asked for
    bool movedSinceLook_ = false;
};

}  // namespace varno
