// Measures the floor of one file: varno_floor PATH [READS [INTERVAL_MS]]. Prints the median CPU
// time and wall time of one floor read, in seconds, so a script can set a program's CPU use
// beside it. With an interval the reads are paced like the program's polls, so that they meet
// the caches as the polls do, not warmed by the read just before.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "floor_read.h"

namespace {

double Now(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s PATH [READS [INTERVAL_MS]]\n", argv[0]);
        return 2;
    }
    const int reads = argc >= 3 ? std::max(1, std::stoi(argv[2])) : 50;
    const auto interval = std::chrono::milliseconds(argc == 4 ? std::stoi(argv[3]) : 0);
    std::vector<char> buffer;
    std::vector<double> cpu;
    std::vector<double> wall;
    try {
        varno::bench::FloorRead(argv[1], buffer);  // warms the buffer and the page cache
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < reads; ++i) {
            next += interval;
            std::this_thread::sleep_until(next);
            const double cpuStart = Now(CLOCK_PROCESS_CPUTIME_ID);
            const double wallStart = Now(CLOCK_MONOTONIC);
            varno::bench::FloorRead(argv[1], buffer);
            cpu.push_back(Now(CLOCK_PROCESS_CPUTIME_ID) - cpuStart);
            wall.push_back(Now(CLOCK_MONOTONIC) - wallStart);
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    std::printf("floor_cpu_seconds %.6f\nfloor_wall_seconds %.6f\n", Median(cpu), Median(wall));
    return 0;
}
