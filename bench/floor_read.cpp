// The floor read: open, one read into a buffer already large enough, close, memchr count.
#include "floor_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace varno::bench {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

std::size_t ReadWhole(const std::string& path, std::vector<char>& buffer) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail("cannot open", path);
    }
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

FloorResult FloorRead(const std::string& path, std::vector<char>& buffer) {
    FloorResult result;
    result.bytes = ReadWhole(path, buffer);
    const char* at = buffer.data();
    const char* const end = buffer.data() + result.bytes;
    while (at < end) {
        const auto* lf =
            static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (lf == nullptr) {
            break;
        }
        if (lf > buffer.data() && lf[-1] == '\r') {
            ++result.lineEnds;
        }
        at = lf + 1;
    }
    return result;
}

}  // namespace varno::bench
