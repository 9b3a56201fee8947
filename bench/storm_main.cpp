// varno_storm: a storm of changes beside a running copy, for scripts/bench-storm.
//   varno_storm folder FOLDER RATE SECONDS   creates RATE new files a second in FOLDER
//   varno_storm append FILE RATE SECONDS     appends RATE short lines a second to FILE
// Paced in 10 ms slots for SECONDS; the files a folder storm made are removed afterwards, outside
// the storm. Prints how many changes it made.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr long kSlotNs = 10'000'000;
constexpr long kSecondNs = 1'000'000'000;

void Advance(timespec& time, long ns) {
    time.tv_nsec += ns;
    while (time.tv_nsec >= kSecondNs) {
        time.tv_nsec -= kSecondNs;
        ++time.tv_sec;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || (std::strcmp(argv[1], "folder") != 0 && std::strcmp(argv[1], "append") != 0)) {
        std::fprintf(stderr, "usage: %s folder|append PATH RATE SECONDS\n", argv[0]);
        return 2;
    }
    const bool folder = std::strcmp(argv[1], "folder") == 0;
    const std::string path = argv[2];
    const long rate = std::strtol(argv[3], nullptr, 10);
    const long seconds = std::strtol(argv[4], nullptr, 10);
    const long perSlot = rate / (kSecondNs / kSlotNs);
    // The folder, or the file, opened once; new names are made under the open folder.
    const int target = folder ? open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                              : open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (target < 0) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    const std::string line = "storm\r\n";
    long made = 0;
    timespec slot{};
    clock_gettime(CLOCK_MONOTONIC, &slot);
    for (long n = 0; n < seconds * (kSecondNs / kSlotNs); ++n) {
        for (long i = 0; i < perSlot; ++i, ++made) {
            if (folder) {
                const std::string name = "storm-" + std::to_string(made);
                const int created =
                    openat(target, name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                if (created < 0) {
                    std::fprintf(stderr, "%s/%s: %s\n", path.c_str(), name.c_str(),
                                 std::strerror(errno));
                    return 1;
                }
                close(created);
            } else if (write(target, line.data(), line.size()) !=
                       static_cast<ssize_t>(line.size())) {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
                return 1;
            }
        }
        Advance(slot, kSlotNs);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &slot, nullptr);
    }
    std::printf("%ld changes in %ld s\n", made, seconds);
    std::fflush(stdout);
    for (long i = 0; folder && i < made; ++i) {
        unlinkat(target, ("storm-" + std::to_string(i)).c_str(), 0);
    }
    close(target);
    return 0;
}
