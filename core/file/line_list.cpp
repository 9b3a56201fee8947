// The index, the digests and the held end, kept as a fresh read of the same bytes would leave
// them, however the bytes came in: in pieces, cut back, taken in again.
#include "file/line_list.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "file/line_starts.h"
#include "system/file_io.h"

namespace varno {
namespace {

static_assert(kLargestReadableFile < std::numeric_limits<std::uint32_t>::max() / 2,
              "the anchors keep offsets in 32 bits");

constexpr std::size_t kLinesPerAnchor = 64;
constexpr std::size_t kBytesPerAnchor = std::size_t{4} << 10;

std::size_t PieceStart(std::size_t offset) {
    return offset / LineList::kPiece * LineList::kPiece;
}

}  // namespace

std::uint64_t LineList::Digest(const char* bytes, std::size_t size) {
    // Four lanes of multiply and rotate, so that a piece is digested at about the speed it is
    // read from memory: every byte of a whole read passes through here.
    constexpr std::uint64_t kOdd1 = 0x9E3779B185EBCA87u;
    constexpr std::uint64_t kOdd2 = 0xC2B2AE3D27D4EB4Fu;
    std::uint64_t lanes[4] = {kOdd1 + kOdd2, kOdd2, 0, std::uint64_t{0} - kOdd1};
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + i + lane * 8, 8);
            lanes[lane] = std::rotl(lanes[lane] + word * kOdd2, 31) * kOdd1;
        }
    }
    std::uint64_t digest = size * kOdd1;
    for (const std::uint64_t lane : lanes) {
        digest = std::rotl(digest ^ lane, 27) * kOdd2;
    }
    for (; i < size; ++i) {
        digest = std::rotl(digest ^ static_cast<unsigned char>(bytes[i]), 11) * kOdd1;
    }
    digest ^= digest >> 33;
    digest *= kOdd2;
    digest ^= digest >> 29;
    return digest;
}

std::size_t LineList::AnchorIndexOf(std::size_t position) const {
    const auto after =
        std::upper_bound(anchors_.begin(), anchors_.end(), position,
                         [](std::size_t wanted, const Anchor& a) { return wanted < a.position; });
    return static_cast<std::size_t>(after - anchors_.begin()) - 1;
}

LineList::LineStart LineList::StartAtOrBefore(std::size_t position) const {
    const Anchor& anchor = anchors_[AnchorIndexOf(position)];
    return {anchor.offset, anchor.position};
}

LineList::LineStart LineList::StartAfter(std::size_t position) const {
    const std::size_t next = AnchorIndexOf(position) + 1;
    if (next == anchors_.size()) {
        return {size_, count_ + 1};
    }
    return {anchors_[next].offset, anchors_[next].position};
}

bool LineList::Holds(std::size_t position) const {
    return position > 0 && position <= count_ &&
           anchors_[AnchorIndexOf(position)].offset >= heldFrom_;
}

std::string_view LineList::Line(std::size_t position) const {
    if (!Holds(position)) {
        return {};
    }
    // Offsets within the held bytes from here on.
    const char* bytes = buffer_.data();
    const std::size_t held = size_ - heldFrom_;
    const std::size_t index = AnchorIndexOf(position);
    std::size_t start = anchors_[index].offset - heldFrom_;
    std::size_t at = anchors_[index].position;
    if (at < position) {
        ForEachLineStart(bytes, start + 1, held, [&](std::size_t q) {
            start = q;
            return ++at < position;
        });
    }
    std::size_t end = held;
    if (position < count_) {
        if (index + 1 < anchors_.size() && anchors_[index + 1].position == position + 1) {
            end = anchors_[index + 1].offset - heldFrom_;  // may lie far on, past a long line
        } else {
            ForEachLineStart(bytes, start + 1, held, [&](std::size_t q) {
                end = q;
                return false;
            });
        }
    }
    end = LineEndBefore(bytes, start, end);
    return {bytes + start, end - start};
}

void LineList::CutAt(std::size_t offset) {
    if (offset >= size_) {
        return;
    }
    const std::size_t piece = offset / kPiece;
    const std::size_t base = piece * kPiece;
    count_ = marks_[piece].count;
    lastByte_ = marks_[piece].lastByte;
    anchors_.erase(
        std::lower_bound(anchors_.begin(), anchors_.end(), base,
                         [](const Anchor& a, std::size_t wanted) { return a.offset < wanted; }),
        anchors_.end());
    marks_.resize(piece + 1);
    digests_.resize(piece);
    if (base < heldFrom_) {
        heldFrom_ = base;
        size_ = base;
        return;
    }
    // The held bytes from the piece's start up to the cut are taken in again where they lie.
    size_ = base;
    Appended(offset - base);
}

char* LineList::AppendRoom(std::size_t wanted) {
    std::size_t held = size_ - heldFrom_;
    if (buffer_.capacity() - held < wanted) {
        // Within a read the room is kept, not given back: a new buffer for each piece would
        // cost every page of it afresh.
        DropBeforeKeptEnd();
        held = size_ - heldFrom_;
        buffer_.Reserve(held + wanted, held);
    }
    return buffer_.data() + held;
}

void LineList::Append(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    std::memcpy(AppendRoom(bytes.size()), bytes.data(), bytes.size());
    Appended(bytes.size());
}

void LineList::Appended(std::size_t got) {
    if (got == 0) {
        return;
    }
    const char* bytes = buffer_.data();
    const std::size_t local = size_ - heldFrom_;
    const std::size_t newSize = size_ + got;
    if (size_ == 0) {
        count_ = 1;
        AddAnchor(0, 1);
    } else if (local == 0 && (lastByte_ == '\n' || (lastByte_ == '\r' && bytes[0] != '\n'))) {
        AddStart(size_);  // the byte before it is not held
    }
    // A piece's mark is what the index stood at once every line that begins before the piece
    // was counted.
    std::size_t nextMark = PieceStart(size_) + kPiece;
    const auto markUpTo = [&](std::size_t offset) {
        for (; nextMark <= offset; nextMark += kPiece) {
            marks_.push_back({static_cast<std::uint32_t>(count_), bytes[nextMark - 1 - heldFrom_]});
        }
    };
    ForEachLineStart(bytes, local, local + got, [&](std::size_t q) {
        markUpTo(heldFrom_ + q);
        AddStart(heldFrom_ + q);
        return true;
    });
    markUpTo(newSize);
    for (std::size_t at = size_; at < std::min(newSize, kStartKept); ++at) {
        start_[at] = bytes[at - heldFrom_];
    }
    for (std::size_t piece = digests_.size(); (piece + 1) * kPiece <= newSize; ++piece) {
        digests_.push_back(Digest(bytes + piece * kPiece - heldFrom_, kPiece));
    }
    size_ = newSize;
    lastByte_ = bytes[newSize - 1 - heldFrom_];
}

void LineList::AddStart(std::size_t offset) {
    ++count_;
    const Anchor& last = anchors_.back();
    if ((count_ - last.position >= kLinesPerAnchor && offset - last.offset >= kBytesPerAnchor) ||
        offset - last.offset >= kFarApart) {
        AddAnchor(offset, count_);
    }
}

void LineList::AddAnchor(std::size_t offset, std::size_t position) {
    // Growth by an eighth, not by doubling, so that the index never holds much more room than
    // it uses.
    if (anchors_.size() == anchors_.capacity()) {
        anchors_.reserve(anchors_.size() + anchors_.size() / 8 + 1024);
    }
    anchors_.push_back({static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(position)});
}

void LineList::Trim() {
    DropBeforeKeptEnd();
    GiveBackSpare();
}

void LineList::DropBeforeKeptEnd() {
    // The end is kept from a piece's start, so that the piece that is still growing is held
    // whole when it becomes whole and its digest is made.
    const std::size_t kept =
        heldEnd_ == kWholeFile ? 0 : PieceStart(size_ > heldEnd_ ? size_ - heldEnd_ : 0);
    if (kept > heldFrom_) {
        std::memmove(buffer_.data(), buffer_.data() + (kept - heldFrom_), size_ - kept);
        heldFrom_ = kept;
    }
}

void LineList::GiveBackSpare() {
    buffer_.GiveBack(size_ - heldFrom_);
    if (anchors_.capacity() > 2 * anchors_.size() + 4096) {
        try {
            std::vector<Anchor> fitted;
            fitted.reserve(anchors_.size() + anchors_.size() / 8 + 1024);
            fitted.assign(anchors_.begin(), anchors_.end());
            anchors_.swap(fitted);
        } catch (const std::bad_alloc&) {
            // The larger index stays; it serves as well.
        }
    }
}

bool LineList::SameFileAs(const LineList& other) const {
    const auto sameAnchor = [](const Anchor& a, const Anchor& b) {
        return a.offset == b.offset && a.position == b.position;
    };
    const auto sameMark = [](const Mark& a, const Mark& b) {
        return a.count == b.count && a.lastByte == b.lastByte;
    };
    if (count_ != other.count_ || size_ != other.size_ || digests_ != other.digests_ ||
        !std::equal(anchors_.begin(), anchors_.end(), other.anchors_.begin(), other.anchors_.end(),
                    sameAnchor) ||
        !std::equal(marks_.begin(), marks_.end(), other.marks_.begin(), other.marks_.end(),
                    sameMark)) {
        return false;
    }
    const std::size_t from = std::max(heldFrom_, other.heldFrom_);
    return HeldBytes().substr(from - heldFrom_) == other.HeldBytes().substr(from - other.heldFrom_);
}

std::size_t LineList::HeldMemory() const {
    return buffer_.capacity() + anchors_.capacity() * sizeof(Anchor) +
           marks_.capacity() * sizeof(Mark) + digests_.capacity() * sizeof(std::uint64_t);
}

}  // namespace varno
