// The floor read, and the whole read of the first design beside it.
#include "floor_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace varno::bench {
namespace {

constexpr std::size_t kFloorBuffer = 128 * 1024;
constexpr std::size_t kPage = 4096;

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

int OpenForReading(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail("cannot open", path);
    }
    return fd;
}

}  // namespace

std::size_t ReadWhole(const std::string& path, std::vector<char>& buffer) {
    const int fd = OpenForReading(path);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        close(fd);
        Fail("cannot stat", path);
    }
    // One byte to spare, so that the read which meets the end is the second one.
    const auto wanted = static_cast<std::size_t>(info.st_size) + 1;
    if (buffer.size() < wanted) {
        buffer.resize(wanted);
    }
    std::size_t bytes = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer.data() + bytes, buffer.size() - bytes);
        if (got < 0) {
            close(fd);
            Fail("cannot read", path);
        }
        if (got == 0) {
            break;
        }
        bytes += static_cast<std::size_t>(got);
        if (bytes == buffer.size()) {
            buffer.resize(buffer.size() * 2);
        }
    }
    close(fd);
    return bytes;
}

std::size_t CountLineFeeds(const char* data, std::size_t size) {
    std::size_t count = 0;
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    while (size - at >= 16) {
        // Each byte lane counts up to 255 matches before the lanes are summed.
        const std::size_t steps = std::min<std::size_t>((size - at) / 16, 255);
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t step = 0; step < steps; ++step, at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, lf));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; at < size; ++at) {
        count += data[at] == '\n' ? 1 : 0;
    }
    return count;
}

FloorResult FloorRead(const std::string& path, std::vector<char>& buffer) {
    if (buffer.size() != kFloorBuffer + kPage) {
        buffer.assign(kFloorBuffer + kPage, 0);
    }
    // On these machines the kernel copies into a buffer that starts 8 or 16 bytes past a
    // 32-byte boundary five times slower, and the allocator's large blocks start 16 bytes into
    // a page; a line counter's buffer is not hobbled so.
    char* const pieces =
        buffer.data() + (kPage - reinterpret_cast<std::uintptr_t>(buffer.data()) % kPage);
    const int fd = OpenForReading(path);
    FloorResult result;
    for (;;) {
        const ssize_t got = read(fd, pieces, kFloorBuffer);
        if (got < 0) {
            close(fd);
            Fail("cannot read", path);
        }
        if (got == 0) {
            break;
        }
        result.bytes += static_cast<std::size_t>(got);
        result.lineFeeds += CountLineFeeds(pieces, static_cast<std::size_t>(got));
    }
    close(fd);
    return result;
}

}  // namespace varno::bench
