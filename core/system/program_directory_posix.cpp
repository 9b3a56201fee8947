// The executable's directory on Linux, from the kernel's own link to the running program.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "system/posix_calls.h"
#include "system/program_directory.h"

namespace varno {

std::string ProgramDirectory() {
    std::string path(4096, '\0');
    for (;;) {
        const ssize_t length =
            Posix().readlinkat(AT_FDCWD, "/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace varno
