// What both fuzz targets share: how a broken promise ends the run, and where their files go.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// A broken promise ends the run with the condition that failed; the fuzzer keeps the input.
#define Check(condition)                                                          \
    do {                                                                          \
        if (!(condition)) {                                                       \
            std::fprintf(stderr, "broken: %s (line %d)\n", #condition, __LINE__); \
            std::abort();                                                         \
        }                                                                         \
    } while (false)

// A directory of this run's own, in memory where the system has such a place, so that the
// file each input goes through costs no disk.
inline const std::string& ScratchDirectory() {
    static const std::string directory = [] {
        const auto base = std::filesystem::exists("/dev/shm")
                              ? std::filesystem::path("/dev/shm")
                              : std::filesystem::temp_directory_path();
        std::string pattern = (base / "varno-fuzz-XXXXXX").string();
        Check(mkdtemp(pattern.data()) != nullptr);
        return pattern;
    }();
    return directory;
}
