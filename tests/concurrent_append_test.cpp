// Many processes posting into one file at once: every block lands once, whole, unbroken.
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "message_file.h"
#include "temp_dir.h"

namespace varno {
namespace {

constexpr int kPosters = 12;
constexpr int kPostsEach = 40;

std::string TextOf(int poster, int post) {
    // Long and multi-line, so that a block torn by another write would show.
    return "poster " + std::to_string(poster) + " post " + std::to_string(post) + "\n" +
           std::string(static_cast<std::size_t>(500 + 97 * post), static_cast<char>('a' + poster));
}

class ConcurrentAppendTest : public testing::TempDirTest {};

TEST_F(ConcurrentAppendTest, EveryBlockLandsOnceAndWhole) {
    Write("start\r\n");
    std::vector<pid_t> children;
    for (int poster = 0; poster < kPosters; ++poster) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int post = 0; post < kPostsEach; ++post) {
                failures += AppendMessage(File(), TextOf(poster, post)).has_value();
            }
            _exit(failures);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "posts that failed in one poster";
    }

    // Cut the file back into the blocks that were posted, in whatever order they landed.
    std::map<std::string, int> expected;
    for (int poster = 0; poster < kPosters; ++poster) {
        for (int post = 0; post < kPostsEach; ++post) {
            expected[MessageBlock(TextOf(poster, post))] = 0;
        }
    }
    const std::string file = Read();
    ASSERT_EQ(file.rfind("start\r\n", 0), 0u);
    std::size_t at = 7;
    while (at < file.size()) {
        const std::size_t end = file.find("\r\n\r\n\r\n___", at + 1);
        const std::string block =
            file.substr(at, (end == std::string::npos ? file.size() : end + 2) - at);
        const auto found = expected.find(block);
        ASSERT_NE(found, expected.end()) << "a torn or foreign block at byte " << at;
        ++found->second;
        at += block.size();
    }
    for (const auto& [block, seen] : expected) {
        EXPECT_EQ(seen, 1) << block.substr(0, 40);
    }
}

}  // namespace
}  // namespace varno
