// The watch over this copy's recent posts, and the one append again of a block found gone.
#include "recent_posts.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "file_io.h"
#include "message_file.h"

namespace varno {
namespace {

struct WholeFile {
    FileStamp stamp;
    std::string bytes;
};

// The file as it is now, read through an open of its own; nothing where it does not answer.
std::optional<WholeFile> ReadWhole(const std::string& path) {
    const ReadableFile file(path);
    if (file.OpenFailure() || file.Stamp().size > kLargestReadableFile) {
        return std::nullopt;
    }
    WholeFile whole{file.Stamp(), std::string(file.Stamp().size, '\0')};
    std::size_t got = 0;
    for (;;) {
        if (got == whole.bytes.size()) {
            whole.bytes.resize(got + 4096);  // it may have grown since the open
        }
        const ReadPiece piece = file.Read(whole.bytes.data() + got, whole.bytes.size() - got);
        if (piece.error != 0) {
            return std::nullopt;
        }
        if (piece.got == 0) {
            break;
        }
        got += piece.got;
    }
    whole.bytes.resize(got);
    return whole;
}

}  // namespace

void RecentPosts::Remember(WrittenBlock block, TimePoint now) {
    if (watched_.size() == kMostWatched) {
        watched_.erase(watched_.begin());
    }
    watched_.push_back({std::move(block), now + kWatchedFor});
    nextLook_ = std::min(nextLook_, now + kLookEvery);
}

bool RecentPosts::LookAfter(TimePoint now, bool changed) {
    std::erase_if(watched_, [&](const Watched& each) { return each.until <= now; });
    changedSinceLook_ = (changedSinceLook_ || changed) && !watched_.empty();
    if (!changedSinceLook_ || now < nextLook_) {
        return false;
    }
    changedSinceLook_ = false;
    nextLook_ = now + kLookEvery;
    bool appended = false;
    std::optional<WholeFile> whole;
    for (auto each = watched_.begin(); each != watched_.end();) {
        WrittenBlock& block = each->block;
        const Appended there = LookForBlock(block).state;
        if (there != Appended::NotInFile) {
            ++each;  // in its place, or the file does not answer: the next look will tell
            continue;
        }
        if (!whole && !(whole = ReadWhole(block.path))) {
            break;
        }
        if (const std::size_t at = whole->bytes.find(block.bytes); at != std::string::npos) {
            block.offset = at;  // an edit before it moved it
            ++each;
            continue;
        }
        // Another file at the name (a rotation), one cut back below the block (someone
        // emptied it on purpose), or an edit that did not put a block where ours stood:
        // nothing of ours to put right there. An edit in place that did is taken for a late
        // write: from the bytes alone the two cannot be told apart, and a post told as saved
        // must not be lost.
        if (!whole->stamp.SameFile(block.file) ||
            !std::string_view(whole->bytes)
                 .substr(std::min(block.offset, whole->bytes.size()))
                 .starts_with(kBlockStart)) {
            each = watched_.erase(each);
            continue;
        }
        AppendOutcome again = AppendInSequence(block.path, block.bytes);
        whole.reset();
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
