// The watch over this copy's recent posts, and the one append again of a block written over.
#include "file/recent_posts.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "file/cp1251.h"
#include "file/message_file.h"

namespace varno {
namespace {

constexpr std::string_view kBlockEnd = "\r\n\r\n";

// Up to `count` bytes of `file` from `from` on, or nothing where the file does not answer.
std::optional<std::string> ReadWindow(const ReadableFile& file, std::uint64_t from,
                                      std::uint64_t count) {
    if (file.Seek(from) != 0) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(count), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ReadPiece piece = file.Read(bytes.data() + got, bytes.size() - got);
        if (piece.error != 0) {
            return std::nullopt;
        }
        if (piece.got == 0) {
            break;
        }
        got += piece.got;
    }
    bytes.resize(got);
    return bytes;
}

std::size_t CommonPrefix(std::string_view a, std::string_view b) {
    return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first -
                                    a.begin());
}

// Whether the text `now` is the text `was` changed by a person rather than another copy's
// post: the same text saved in UTF-8, or one that keeps at least half of it at its start and
// end (a word redacted, a line added). Two posts of two copies share no such part, unless one
// of them is very short, and then the edit is the safer guess.
bool EditedText(std::string_view now, std::string_view was) {
    if (now == DecodeCp1251(was)) {
        return true;
    }
    const std::size_t shorter = std::min(now.size(), was.size());
    const std::size_t start = CommonPrefix(now, was);
    const std::size_t end =
        CommonPrefix(std::string(now.rbegin(), now.rend()), std::string(was.rbegin(), was.rend()));
    return 2 * std::min(start + end, shorter) >= shorter;
}

// The text of a block that begins at `at` in `bytes`, up to `end`.
std::string_view TextOf(std::string_view bytes, std::size_t at, std::size_t end) {
    const std::size_t from = std::min(at + kBlockStart.size(), end);
    const std::size_t to = std::max(from, end >= kBlockEnd.size() ? end - kBlockEnd.size() : 0);
    return bytes.substr(from, to - from);
}

// The rule, written once: whether `now` (the file's bytes from `seenFrom` on, as they are)
// shows a late write over the block at `offset`, where `seen` is what stood from `seenFrom` on
// when the block was last seen in place. A late write lands at an end that another copy asked
// for before ours: where a block began, at ours or before it. It is one whole block, and every
// byte it does not cover stands where it stood: before it, and after it up to what was seen
// (where it is shorter than the block it covered, that block's tail).
bool LateWriteOver(std::string_view seen, std::string_view now, std::size_t offset) {
    const std::size_t unchanged = CommonPrefix(now, seen);
    for (std::size_t start = std::min(offset, unchanged) + 1; start-- > 0;) {
        start = seen.rfind(kBlockStart, start);
        if (start == std::string_view::npos) {
            break;
        }
        if (now.substr(start).substr(0, kBlockStart.size()) != kBlockStart) {
            continue;
        }
        const std::size_t seenNext = seen.find(kBlockStart, start + 1);
        const std::size_t coveredEnd = seenNext == std::string_view::npos ? seen.size() : seenNext;
        const std::size_t nowNext = now.find(kBlockStart, start + 1);
        // No whole block start inside it; one may begin in its closing line ends, as where a
        // late block ends two bytes into the next, whose own line ends are the same bytes.
        const std::size_t last = nowNext == std::string_view::npos
                                     ? now.size()
                                     : std::min(now.size(), nowNext + kBlockStart.size() - 1);
        for (std::size_t at = now.find(kBlockEnd, start + kBlockStart.size());
             at != std::string_view::npos && at + kBlockEnd.size() <= last;
             at = now.find(kBlockEnd, at + 1)) {
            const std::size_t end = at + kBlockEnd.size();
            if (end <= offset || end - start > RecentPosts::kLongestLate) {
                continue;
            }
            const std::string_view late = now.substr(start, end - start);
            if (end <= seen.size() && late == seen.substr(start, end - start)) {
                continue;  // nothing changed up to here
            }
            if (end < seen.size() && now.substr(end, seen.size() - end) != seen.substr(end)) {
                continue;  // what follows moved: bytes were taken out or put in
            }
            // Only a late write leaves the covered block's tail, or tears the head of the one
            // after it, with the rest in place. One of the covered block's own length, or over
            // the last block seen, is what an editor leaves too, and the text must tell.
            const bool tailLeft = end < coveredEnd;
            const bool nextTorn = end > coveredEnd && end < seen.size();
            return tailLeft || nextTorn ||
                   !EditedText(TextOf(now, start, end), TextOf(seen, start, coveredEnd));
        }
    }
    return false;
}

}  // namespace

void RecentPosts::Remember(WrittenBlock block, TimePoint now,
                           const std::optional<FileStamp>& stamp) {
    if (watched_.size() == kMostWatched) {
        watched_.erase(watched_.begin());
    }
    Watched each;
    each.block = std::move(block);
    each.until = now + kWatchedFor;
    each.seenFrom = each.block.offset;
    each.seen = each.block.bytes;
    each.sizeSeen = each.block.offset + each.block.bytes.size();
    // Our own block just before it is known without a read, and this one is what followed
    // that one: a late write that covers both begins at the first, and an edit that takes
    // one out moves the other.
    if (!watched_.empty()) {
        Watched& before = watched_.back();
        const std::uint64_t beforeEnd = before.seenFrom + before.seen.size();
        if (before.block.path == each.block.path && before.block.file.SameFile(each.block.file) &&
            beforeEnd == each.block.offset) {
            if (before.block.bytes.size() <= kKeptBefore &&
                before.block.offset + before.block.bytes.size() == each.block.offset) {
                each.seenFrom = before.block.offset;
                each.seen = before.block.bytes + each.seen;
            }
            if (beforeEnd + each.block.bytes.size() <=
                before.block.offset + before.block.bytes.size() + kKeptAfter) {
                before.seen += each.block.bytes;
                before.sizeSeen = std::max(before.sizeSeen, each.sizeSeen);
            }
        }
    }
    if (stamp && stamp->SameFile(each.block.file)) {
        each.sizeSeen = std::max(each.sizeSeen, stamp->size);
    }
    watched_.push_back(std::move(each));
    if (stamp) {
        lookedAt_ = stamp;
        lastSize_ = stamp;
    }
}

RecentPosts::Found RecentPosts::Look(Watched& each, const ReadableFile& file) const {
    const WrittenBlock& block = each.block;
    const FileStamp& stamp = file.Stamp();
    if (!stamp.SameFile(block.file) || stamp.size < each.sizeSeen) {
        return Found::Edited;
    }
    const std::uint64_t from =
        std::min(each.seenFrom, block.offset - std::min<std::uint64_t>(block.offset, kKeptBefore));
    const std::uint64_t seenEnd = each.seenFrom + each.seen.size();
    const std::optional<std::string> now = ReadWindow(file, from, seenEnd + kLongestLate - from);
    if (!now) {
        return Found::NoAnswer;
    }
    const std::string_view bytes(*now);
    const auto at = static_cast<std::size_t>(block.offset - from);
    if (bytes.substr(std::min(at, bytes.size())).starts_with(block.bytes)) {
        const std::size_t end = std::min(bytes.size(), at + block.bytes.size() + kKeptAfter);
        each.seenFrom = from;
        each.seen.assign(bytes.substr(0, end));
        each.sizeSeen = std::max(each.sizeSeen, stamp.size);
        return Found::InPlace;
    }
    const auto skip = static_cast<std::size_t>(each.seenFrom - from);
    if (skip <= bytes.size() &&
        LateWriteOver(each.seen, bytes.substr(skip),
                      static_cast<std::size_t>(block.offset - each.seenFrom))) {
        return Found::WrittenOver;
    }
    return Found::Edited;
}

bool RecentPosts::LookAfter(TimePoint now, const std::optional<FileStamp>& stamp) {
    std::erase_if(watched_, [&](const Watched& each) { return each.until <= now; });
    if (stamp) {
        // No late write makes a file shorter, and another file at the name is a rotation or an
        // editor's save: whatever is done there was done on purpose.
        const bool shorter =
            lastSize_ && lastSize_->SameFile(*stamp) && stamp->size < lastSize_->size;
        std::erase_if(watched_, [&](const Watched& each) {
            return shorter || !stamp->SameFile(each.block.file) || stamp->size < each.sizeSeen;
        });
        lastSize_ = stamp;
    }
    movedSinceLook_ = movedSinceLook_ && !watched_.empty();
    if (stamp != lookedAt_) {
        lookedAt_ = stamp;
        movedSinceLook_ = !watched_.empty();
    }
    if (!movedSinceLook_ || now < nextLook_) {
        return false;
    }
    nextLook_ = now + kLookEvery;
    const ReadableFile file(watched_.front().block.path);
    if (file.OpenFailure()) {
        return false;  // the file does not answer, or is gone: the next look will tell
    }
    movedSinceLook_ = false;
    bool appended = false;
    for (auto each = watched_.begin(); each != watched_.end();) {
        switch (Look(*each, file)) {
            case Found::NoAnswer:
                return appended;
            case Found::InPlace:
                ++each;
                continue;
            case Found::WrittenOver: {
                // Appended again once, and not watched: a put-back is no reason for another.
                // One refused (the lock busy, the share away) is tried again at the next look;
                // one whose outcome is not known is not, since it may be in the file.
                const Appended again = AppendInSequence(each->block.path, each->block.bytes).state;
                if (again == Appended::NotInFile) {
                    movedSinceLook_ = true;
                    ++each;
                    continue;
                }
                appended = appended || again == Appended::InFile;
                break;
            }
            case Found::Edited:
                break;
        }
        each = watched_.erase(each);
    }
    return appended;
}

}  // namespace varno
