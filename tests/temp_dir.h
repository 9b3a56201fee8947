// A fresh directory per test, removed afterwards, and small helpers for real files in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace varno::testing {

// The core takes and gives paths as UTF-8; std::filesystem's narrow strings are UTF-8 only
// on Linux, and in the system's code page on Windows.
inline std::filesystem::path PathOf(std::string_view utf8) {
    return {std::u8string(utf8.begin(), utf8.end())};
}
inline std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

inline void WriteFileBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    std::string bytes;
    // In pieces, not a character at a time: tests read their files after every step.
    char piece[1 << 16];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        bytes.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
            const auto candidate = std::filesystem::temp_directory_path() /
                                   ("varno-" + std::to_string(random()) + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) {
                dir_ = candidate;
            }
        }
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string Dir() const { return Utf8Of(dir_); }
    std::string File() const { return Utf8Of(dir_ / "Message.txt"); }

    void Write(std::string_view bytes) const { WriteFile(File(), bytes); }
    std::string Read() const { return ReadFile(File()); }

    static void WriteFile(const std::string& path, std::string_view bytes) {
        WriteFileBytes(path, bytes);
    }
    static std::string ReadFile(const std::string& path) { return ReadFileBytes(path); }

private:
    std::filesystem::path dir_;
};

}  // namespace varno::testing
