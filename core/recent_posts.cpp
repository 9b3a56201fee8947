// The watch over this copy's recent posts, and the one append again of a block found gone.
#include "recent_posts.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "message_file.h"

namespace varno {
namespace {

// The file from `from` on, as it is now, read through an open of its own.
struct FilePart {
    FileStamp stamp;
    std::string bytes;
};

std::optional<FilePart> ReadFrom(const std::string& path, std::uint64_t from) {
    const ReadableFile file(path);
    if (file.OpenFailure() || file.Stamp().size > kLargestReadableFile || file.Seek(from) != 0) {
        return std::nullopt;
    }
    FilePart part{file.Stamp(),
                  std::string(file.Stamp().size > from ? file.Stamp().size - from : 0, '\0')};
    std::size_t got = 0;
    for (;;) {
        if (got == part.bytes.size()) {
            part.bytes.resize(got + 4096);  // it may have grown since the open
        }
        const ReadPiece piece = file.Read(part.bytes.data() + got, part.bytes.size() - got);
        if (piece.error != 0) {
            return std::nullopt;
        }
        if (piece.got == 0) {
            break;
        }
        got += piece.got;
    }
    part.bytes.resize(got);
    return part;
}

}  // namespace

void RecentPosts::Remember(WrittenBlock block, TimePoint now,
                           const std::optional<FileStamp>& stamp) {
    if (watched_.size() == kMostWatched) {
        watched_.erase(watched_.begin());
    }
    watched_.push_back({std::move(block), now + kWatchedFor});
    if (stamp && lookedAt_ != stamp) {
        lookedAt_ = stamp;
    }
}

bool RecentPosts::LookAfter(TimePoint now, const std::optional<FileStamp>& stamp) {
    std::erase_if(watched_, [&](const Watched& each) { return each.until <= now; });
    movedSinceLook_ = movedSinceLook_ && !watched_.empty();
    if (stamp != lookedAt_) {
        lookedAt_ = stamp;
        movedSinceLook_ = !watched_.empty();
    }
    if (!movedSinceLook_ || now < nextLook_) {
        return false;
    }
    nextLook_ = now + kLookEvery;
    const std::string path = watched_.front().block.path;
    std::uint64_t from = watched_.front().block.offset;
    for (const Watched& each : watched_) {
        from = std::min(from, each.block.offset);
    }
    const std::optional<FilePart> part = ReadFrom(path, from);
    if (!part) {
        return false;  // the file does not answer: the next look will tell
    }
    movedSinceLook_ = false;
    std::optional<FilePart> whole;
    bool appended = false;
    for (auto each = watched_.begin(); each != watched_.end();) {
        WrittenBlock& block = each->block;
        const std::string_view after =
            std::string_view(part->bytes).substr(std::min(block.offset - from, part->bytes.size()));
        if (after.starts_with(block.bytes)) {
            ++each;
            continue;
        }
        // Moved by an edit, later or earlier in the file: it stays watched where it is now.
        if (const std::size_t at = part->bytes.find(block.bytes); at != std::string::npos) {
            block.offset = from + at;
            ++each;
            continue;
        }
        if (!whole && !(whole = ReadFrom(path, 0))) {
            ++each;
            continue;
        }
        if (const std::size_t at = whole->bytes.find(block.bytes); at != std::string::npos) {
            block.offset = at;
            ++each;
            continue;
        }
        // Another file at the name (a rotation), one cut back below the block (someone
        // emptied it on purpose), or an edit that did not put a block where ours stood:
        // nothing of ours to put right there. An edit in place that did is taken for a late
        // write: from the bytes alone the two cannot be told apart, and a post told as saved
        // must not be lost.
        if (!part->stamp.SameFile(block.file) || !after.starts_with(kBlockStart)) {
            each = watched_.erase(each);
            continue;
        }
        AppendOutcome again = AppendInSequence(block.path, block.bytes);
        if (again.block) {
            block = std::move(*again.block);
            each->until = now + kWatchedFor;
            appended = true;
        }
        ++each;
    }
    return appended;
}

}  // namespace varno
