// Splitting the file into lines. CR LF ends a line, and so does a CR or an LF standing
// alone, so that lines added by other tools read sensibly; a last line without an end counts.
#include "line_list.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varno {
namespace {

// Calls `found(p)` for the position of every CR and LF in `bytes`, in order. This is the whole
// cost of a poll besides the read itself, so it looks at 64 bytes a step where it can.
template <typename Found>
void ForEachLineBreak(const char* bytes, std::size_t size, Found found) {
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
            found(i + static_cast<std::size_t>(__builtin_ctzll(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size; ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            found(i);
        }
    }
}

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
    if (size == 0) {
        return;
    }
    const char* bytes = buffer_.data();
    starts_.push_back(0);
    std::size_t next = 0;
    ForEachLineBreak(bytes, size, [&](std::size_t p) {
        if (p < next) {
            return;  // the LF of a CR LF
        }
        next = p + 1;
        if (bytes[p] == '\r' && next < size && bytes[next] == '\n') {
            ++next;
        }
        if (next < size) {
            starts_.push_back(next);
        }
    });
}

}  // namespace varno
