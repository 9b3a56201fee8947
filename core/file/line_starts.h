// Where lines begin. CR LF ends a line, and so does a CR or an LF standing alone, so that lines
// added by other tools read sensibly; a last line without an end counts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varno {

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

// The end of a line whose next line begins at `next`: a line holds no CR or LF, so whatever
// of them stands before the next start is the end.
inline std::size_t LineEndBefore(const char* bytes, std::size_t start, std::size_t next) {
    if (next > start && bytes[next - 1] == '\n') {
        --next;
    }
    if (next > start && bytes[next - 1] == '\r') {
        --next;
    }
    return next;
}

}  // namespace varno
