// Splitting the file into lines. CR LF ends a line, and so does a CR or an LF standing
// alone, so that lines added by other tools read sensibly; a last line without an end counts.
#include "line_list.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varno {
namespace {

// Calls `start(q)` for every offset q at which a line begins, the first line's 0 aside, in
// order, until it returns false. A line begins after an LF, and after a CR that no LF follows;
// a line end as the file's last byte begins nothing. This is the whole cost of a poll besides
// the read itself, so it finds the beginnings of 64 bytes at once with bit masks, without a
// branch for each CR or LF.
template <typename Start>
bool ForEachLineStart(const char* bytes, std::size_t size, Start start) {
    std::size_t i = 0;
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
    std::uint64_t lfBefore = 0;  // bit 0: the byte before this step is an LF
    std::uint64_t crBefore = 0;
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
    for (i = i == 0 ? 1 : i; i < size; ++i) {
        const char before = bytes[i - 1];
        if ((before == '\n' || (before == '\r' && bytes[i] != '\n')) && !start(i)) {
            return false;
        }
    }
    return true;
}

// Room for this many more lines at most, so that a file which grows by a message does not
// make the next poll count again, while a long file's offsets stay close to 8 bytes a line.
constexpr std::size_t kSpareLines = std::size_t{1} << 15;

}  // namespace

std::string_view LineList::Line(std::size_t position) const {
    if (position == 0 || position > starts_.size()) {
        return {};
    }
    const char* bytes = buffer_.data();
    const auto start = static_cast<std::size_t>(starts_[position - 1]);
    std::size_t end =
        position < starts_.size() ? static_cast<std::size_t>(starts_[position]) : size_;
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
    starts_.clear();
    size_ = 0;
}

void LineList::Split(std::size_t size) {
    starts_.clear();
    size_ = size;
    if (size == 0 || FillStarts()) {
        return;
    }
    // More lines than there is room for. Counted first and allocated once, after the old
    // offsets are given back: growing by doubling would hold the old and the new offsets at
    // once, and leave up to twice the room they need.
    std::size_t count = 1;
    ForEachLineStart(buffer_.data(), size, [&](std::size_t) {
        ++count;
        return true;
    });
    std::vector<std::uint64_t>().swap(starts_);
    starts_.reserve(count + std::min(count / 8, kSpareLines));
    FillStarts();
}

bool LineList::FillStarts() {
    if (starts_.capacity() == 0) {
        return false;
    }
    starts_.push_back(0);
    return ForEachLineStart(buffer_.data(), size_, [&](std::size_t start) {
        if (starts_.size() == starts_.capacity()) {
            return false;
        }
        starts_.push_back(start);
        return true;
    });
}

}  // namespace varno
