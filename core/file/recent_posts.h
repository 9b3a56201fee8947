// The posts this copy reported as posted, watched for a short while: a block that another copy's
// late write came to stand over is appended again, once, so that no post told as saved stays
// lost; whatever a person did to the file on purpose stays done.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file/append_sequence.h"
#include "system/file_io.h"

namespace varno {

// Why: a share whose server restarts frees the locks it held, and a copy whose write was on its
// way then sends it, once the server is back, to the end it asked for before: over whatever another
// copy appended meanwhile, under a lock that was its own by then (the SMB client does this; NFS
// fails the late write instead). The copy that wrote the lost block is the only one that knows
// its bytes, so it is the one that looks.
//
// What only a late write does, and so what tells it from an edit (LateWriteOver, the one place
// the rule is written): it lands in the file the block went into, and never makes that file
// shorter than it was when the block was last seen; it begins where a block began, before or
// at ours, and is itself one whole block; everything it leaves untouched, before it and after
// it, stands at the offsets it stood at (a shorter one leaves the covered block's tail); and it
// comes within the client's reconnect after a server restart. Where the bytes still cannot tell
// (one block of the same length put over ours, or over our last one, with text that is ours
// edited or encoded anew), it is taken for the edit. A block appended again is not watched:
// a put-back is never a reason for another.
class RecentPosts {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // How long a post is watched: longer than a share's client holds a write back while the
    // server is away and comes back (on soft cifs mounts a request waits for the reconnect about
    // 10 s a try; the longest call seen with the server gone 30 s was 31 s), and no longer, since
    // a person's edit is taken for a late write only within it.
    static constexpr std::chrono::seconds kWatchedFor{90};
    // How often the file is looked at for them, at most, while any is watched.
    static constexpr std::chrono::seconds kLookEvery{2};
    // The most watched at once, the latest: far more than anyone types in a minute and a half.
    static constexpr std::size_t kMostWatched = 256;
    // What is kept of the file around a block, and the longest late block that is told: the
    // look reads no more than these and the block, whatever the file's size.
    static constexpr std::size_t kKeptBefore = 2048;
    static constexpr std::size_t kKeptAfter = 4096;
    static constexpr std::size_t kLongestLate = std::size_t{64} * 1024;

    // `stamp` is the file as read back after the post: the post's own change is no reason to
    // look.
    void Remember(WrittenBlock block, TimePoint now, const std::optional<FileStamp>& stamp);
    // At each poll, with the file's stamp as the poll saw it (`stamp`): a file shorter than when
    // a block was last seen, or another file at the name, ends that block's watch. Where the
    // stamp moved since the last look and a look is due, reads a bounded window around each block:
    // still in place, it is seen again; written over by a late write, it is appended again;
    // anything else is an edit, and ends its watch. True where anything was appended. Looking only
    // after the stamp moved keeps the poll of a file that stands as cheap as ever: a block written
    // over moves it.
    bool LookAfter(TimePoint now, const std::optional<FileStamp>& stamp);

    bool Watching() const { return !watched_.empty(); }

private:
    struct Watched {
        WrittenBlock block;
        TimePoint until;
        // The file's bytes from `seenFrom` on, as the block was last seen in place: the block
        // and at most kKeptBefore before it and kKeptAfter after it.
        std::uint64_t seenFrom = 0;
        std::string seen;
        std::uint64_t sizeSeen = 0;  // the file's size then
    };

    // What a look found of one block.
    enum class Found { InPlace, WrittenOver, Edited, NoAnswer };
    Found Look(Watched& each, const ReadableFile& file) const;

    std::vector<Watched> watched_;
    TimePoint nextLook_{};
    std::optional<FileStamp> lookedAt_;  // the stamp the last look was asked for
    std::optional<FileStamp> lastSize_;  // the stamp the last poll saw
    bool movedSinceLook_ = false;
};

}  // namespace varno
