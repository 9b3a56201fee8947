// Many processes posting into one file at once: every block lands once, whole, unbroken.
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "helper_roles.h"
#include "message_file.h"
#include "temp_dir.h"

namespace varno {
namespace testing {
namespace {

constexpr int kPosters = 12;
constexpr int kPostsEach = 40;

std::string LongPostText(int poster, int post) {
    // Long and multi-line, so that a block torn by another write would show.
    return "poster " + std::to_string(poster) + " post " + std::to_string(post) + "\n" +
           std::string(static_cast<std::size_t>(500 + 97 * post), static_cast<char>('a' + poster));
}

}  // namespace

int RunPoster(const std::string& file, int poster) {
    int failures = 0;
    for (int post = 0; post < kPostsEach; ++post) {
        failures += AppendMessage(file, LongPostText(poster, post)).has_value();
    }
    return failures;
}

namespace {

class ConcurrentAppendTest : public TempDirTest {};

// Each poster is a separate copy of this program, as each user's copy is.
TEST_F(ConcurrentAppendTest, EveryBlockLandsOnceAndWhole) {
    Write("start\r\n");
    std::vector<ChildProcess> posters;
    for (int poster = 0; poster < kPosters; ++poster) {
        posters.emplace_back(TestProgramPath(),
                             std::vector<std::string>{"--post", File(), std::to_string(poster)});
        ASSERT_TRUE(posters.back().Started());
    }
    for (ChildProcess& poster : posters) {
        EXPECT_EQ(poster.Wait(), 0) << "posts that failed in one poster";
    }

    // Cut the file back into the blocks that were posted, in whatever order they landed.
    std::map<std::string, int> expected;
    for (int poster = 0; poster < kPosters; ++poster) {
        for (int post = 0; post < kPostsEach; ++post) {
            expected[MessageBlock(LongPostText(poster, post))] = 0;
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
}  // namespace testing
}  // namespace varno
