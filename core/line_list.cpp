// Splitting the file into lines. CR LF ends a line, and so does a CR or an LF standing
// alone, so that lines added by other tools read sensibly; a last line without an end counts.
#include "line_list.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "file_io.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varno {
namespace {

static_assert(kLargestReadableFile < std::numeric_limits<std::uint32_t>::max() / 2,
              "the anchors keep offsets in 32 bits");

constexpr std::size_t kLinesPerAnchor = 64;
constexpr std::size_t kFarApart = std::size_t{64} << 10;

// Calls `start(q)` for every offset q in [from, size) at which a line begins, in order, until
// it returns false. A line begins after an LF, and after a CR that no LF follows; offset 0
// and a line end as the last byte begin nothing. The bytes before `from` count only for the
// line end that may stand just before it. This is the whole cost of a read besides the read
// itself, so it finds the beginnings of 64 bytes at once with bit masks, without a branch for
// each CR or LF.
template <typename Start>
bool ForEachLineStart(const char* bytes, std::size_t from, std::size_t size, Start start) {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i crs = _mm_set1_epi8('\r');
    const __m128i lfs = _mm_set1_epi8('\n');
    const auto maskOf16 = [&](std::size_t at, __m128i wanted) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        return std::uint64_t{
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)))};
    };
    const auto maskOf = [&](__m128i wanted) {
        return maskOf16(i, wanted) | maskOf16(i + 16, wanted) << 16 |
               maskOf16(i + 32, wanted) << 32 | maskOf16(i + 48, wanted) << 48;
    };
    // Bit 0: the byte before this step is an LF, or a CR.
    std::uint64_t lfBefore = from > 0 && bytes[from - 1] == '\n' ? 1 : 0;
    std::uint64_t crBefore = from > 0 && bytes[from - 1] == '\r' ? 1 : 0;
    for (; i + 64 <= size; i += 64) {
        const std::uint64_t cr = maskOf(crs);
        const std::uint64_t lf = maskOf(lfs);
        std::uint64_t starts = (lf << 1 | lfBefore) | ((cr << 1 | crBefore) & ~lf);
        lfBefore = lf >> 63;
        crBefore = cr >> 63;
        for (; starts != 0; starts &= starts - 1) {
            if (!start(i + static_cast<std::size_t>(__builtin_ctzll(starts)))) {
                return false;
            }
        }
    }
#endif
    for (i = std::max<std::size_t>(i, 1); i < size; ++i) {
        const char before = bytes[i - 1];
        if ((before == '\n' || (before == '\r' && bytes[i] != '\n')) && !start(i)) {
            return false;
        }
    }
    return true;
}

}  // namespace

const LineList::Anchor& LineList::AnchorOf(std::size_t position) const {
    const auto after =
        std::upper_bound(anchors_.begin(), anchors_.end(), position,
                         [](std::size_t wanted, const Anchor& a) { return wanted < a.position; });
    return *(after - 1);
}

std::string_view LineList::Line(std::size_t position) const {
    if (position == 0 || position > count_) {
        return {};
    }
    const char* bytes = buffer_.data();
    const Anchor& anchor = AnchorOf(position);
    std::size_t start = anchor.offset;
    std::size_t at = anchor.position;
    if (at < position) {
        ForEachLineStart(bytes, start + 1, size_, [&](std::size_t q) {
            start = q;
            return ++at < position;
        });
    }
    std::size_t end = size_;
    if (position < count_) {
        const Anchor* next = &anchor + 1;
        if (next != anchors_.data() + anchors_.size() && next->position == position + 1) {
            end = next->offset;  // may lie far on, past a long line, so it is not looked for
        } else {
            ForEachLineStart(bytes, start + 1, size_, [&](std::size_t q) {
                end = q;
                return false;
            });
        }
    }
    // A line holds no CR or LF, so whatever of them stands before the next start is the end.
    if (end > start && bytes[end - 1] == '\n') {
        --end;
    }
    if (end > start && bytes[end - 1] == '\r') {
        --end;
    }
    return {bytes + start, end - start};
}

void LineList::Clear() {
    anchors_.clear();
    count_ = 0;
    size_ = 0;
    lastStart_ = 0;
}

void LineList::SplitFrom(std::size_t from, std::size_t size) {
    from = std::min(from, size);
    std::size_t scanFrom = from;
    if (from == 0 || count_ == 0) {
        Clear();
        if (size > 0) {
            count_ = 1;
            AddAnchor(0, 1);
        }
    } else if (from <= lastStart_) {
        // Lines from the first anchor at or after `from` on are split again; the scan starts
        // at the anchor before it, since the lines between are not counted anywhere.
        anchors_.erase(
            std::lower_bound(anchors_.begin(), anchors_.end(), from,
                             [](const Anchor& a, std::size_t wanted) { return a.offset < wanted; }),
            anchors_.end());
        count_ = anchors_.back().position;
        lastStart_ = anchors_.back().offset;
        scanFrom = lastStart_ + 1;
    }
    size_ = size;
    ForEachLineStart(buffer_.data(), scanFrom, size, [&](std::size_t q) {
        ++count_;
        lastStart_ = q;
        if ((count_ - 1) % kLinesPerAnchor == 0 || q - anchors_.back().offset >= kFarApart) {
            AddAnchor(q, count_);
        }
        return true;
    });
    GiveBackSpare();
}

void LineList::AddAnchor(std::size_t offset, std::size_t position) {
    // Growth by an eighth, not by doubling, so that the index never holds much more room than
    // it uses.
    if (anchors_.size() == anchors_.capacity()) {
        anchors_.reserve(anchors_.size() + anchors_.size() / 8 + 1024);
    }
    anchors_.push_back({static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(position)});
}

void LineList::GiveBackSpare() {
    buffer_.GiveBack(size_);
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

std::size_t LineList::HeldMemory() const {
    return buffer_.capacity() + anchors_.capacity() * sizeof(Anchor);
}

}  // namespace varno
