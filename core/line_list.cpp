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

// Calls `found(p)` for the position of every CR and LF in `bytes`, in order, until it returns
// false. This is the whole cost of a poll besides the read itself, so it looks at 64 bytes a
// step where it can.
template <typename Found>
bool ForEachLineBreak(const char* bytes, std::size_t size, Found found) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const auto breaks = [&](std::size_t at) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf));
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)));
    };
    for (; i + 64 <= size; i += 64) {
        std::uint64_t mask =
            breaks(i) | breaks(i + 16) << 16 | breaks(i + 32) << 32 | breaks(i + 48) << 48;
        while (mask != 0) {
            if (!found(i + static_cast<std::size_t>(__builtin_ctzll(mask)))) {
                return false;
            }
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size; ++i) {
        if ((bytes[i] == '\r' || bytes[i] == '\n') && !found(i)) {
            return false;
        }
    }
    return true;
}

// Calls `start(offset)` for where every line but the first begins, until it returns false.
template <typename Start>
bool ForEachLineStart(const char* bytes, std::size_t size, Start start) {
    std::size_t next = 0;
    return ForEachLineBreak(bytes, size, [&](std::size_t p) {
        if (p < next) {
            return true;  // the LF of a CR LF
        }
        next = p + 1;
        if (bytes[p] == '\r' && next < size && bytes[next] == '\n') {
            ++next;
        }
        return next >= size || start(next);
    });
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
