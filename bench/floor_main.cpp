// Measures the floor of one file: varno_floor PATH [READS]. Prints the median CPU time and wall
// time of one floor read, in seconds, so a script can set a program's CPU use beside it.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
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
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PATH [READS]\n", argv[0]);
        return 2;
    }
    const int reads = argc == 3 ? std::max(1, std::stoi(argv[2])) : 50;
    std::vector<char> buffer;
    std::vector<double> cpu;
    std::vector<double> wall;
    try {
        varno::bench::FloorRead(argv[1], buffer);  // warms the buffer and the page cache
        for (int i = 0; i < reads; ++i) {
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
