// Many processes posting into one file at once: every block lands once, whole, unbroken, and
// a post is reported busy only where no post at all went through for the whole patience.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "helper_roles.h"
#include "lock_patience.h"
#include "message_file.h"
#include "posted_blocks.h"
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

std::string LogOf(const std::string& file, int poster) {
    return file + ".poster" + std::to_string(poster);
}

// The same clock in every process on one machine, so the posters' times can be set side by side.
std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One call of the post, from before it to after it: a post that went through wrote its block
// somewhere in between.
struct Attempt {
    std::int64_t from = 0;
    std::int64_t to = 0;
};

}  // namespace

// Posts like a user who clicks again after "busy"; each attempt's times go to the poster's log.
int RunPoster(const std::string& file, int poster) {
    std::ofstream log(PathOf(LogOf(file, poster)));
    int failures = 0;
    for (int post = 0; post < kPostsEach; ++post) {
        for (;;) {
            const std::int64_t from = NowUs();
            const auto failure = AppendMessage(file, LongPostText(poster, post));
            const std::int64_t to = NowUs();
            if (failure && failure->kind == FailureKind::Busy) {
                log << "busy " << from << ' ' << to << '\n';
                continue;
            }
            log << (failure ? "failed " : "posted ") << from << ' ' << to << '\n';
            failures += failure.has_value();
            break;
        }
    }
    return failures;
}

namespace {

// Whether posts went through all along `busy`: every stretch of it as long as the patience
// holds a whole post. Then the lock changed hands all the time, and "busy" was unfair.
bool PostsWentThroughAllAlong(const Attempt& busy, std::vector<Attempt> posted) {
    const std::int64_t patience =
        std::chrono::duration_cast<std::chrono::microseconds>(LockPatience::kWithoutProgress)
            .count();
    std::erase_if(posted,
                  [&](const Attempt& post) { return post.from < busy.from || post.to > busy.to; });
    std::sort(posted.begin(), posted.end(),
              [](const Attempt& a, const Attempt& b) { return a.from < b.from; });
    // For a stretch that starts after post k - 1 began, the posts that may lie in it are k and
    // those after; the earliest of their ends must come within the patience.
    std::int64_t earliestEnd = busy.to + patience;
    std::vector<std::int64_t> endFrom(posted.size() + 1, earliestEnd);
    for (std::size_t k = posted.size(); k-- > 0;) {
        endFrom[k] = std::min(endFrom[k + 1], posted[k].to);
    }
    std::int64_t stretchStart = busy.from;
    for (std::size_t k = 0; k <= posted.size(); ++k) {
        if (stretchStart + patience <= busy.to && endFrom[k] > stretchStart + patience) {
            return false;
        }
        if (k < posted.size()) {
            stretchStart = std::max(busy.from, posted[k].from);
        }
    }
    return true;
}

class ConcurrentAppendTest : public TempDirTest {};

// Each poster is a separate copy of this program, as each user's copy is.
TEST_F(ConcurrentAppendTest, EveryBlockLandsOnceAndWholeAndBusyOnlyWhereNothingMoved) {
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
    ASSERT_TRUE(file.starts_with("start\r\n"));
    for (const std::string_view block : CutIntoBlocks(std::string_view(file).substr(7))) {
        const auto found = expected.find(std::string(block));
        ASSERT_NE(found, expected.end())
            << "a torn or foreign block at byte " << block.data() - file.data();
        ++found->second;
    }
    for (const auto& [block, seen] : expected) {
        EXPECT_EQ(seen, 1) << block.substr(0, 40);
    }

    std::vector<Attempt> posted;
    std::vector<Attempt> busy;
    for (int poster = 0; poster < kPosters; ++poster) {
        std::ifstream log(PathOf(LogOf(File(), poster)));
        std::string outcome;
        Attempt attempt;
        while (log >> outcome >> attempt.from >> attempt.to) {
            (outcome == "busy" ? busy : posted).push_back(attempt);
        }
    }
    EXPECT_EQ(posted.size(), std::size_t{kPosters} * kPostsEach);
    const auto atMost =
        std::chrono::duration_cast<std::chrono::microseconds>(LockPatience::kAtMost).count();
    for (const Attempt& each : busy) {
        if (each.to - each.from < atMost) {
            EXPECT_FALSE(PostsWentThroughAllAlong(each, posted))
                << "reported busy after " << (each.to - each.from) / 1000
                << " ms, though no stretch of the patience passed without a post";
        }
    }
    std::cout << "concurrent posts: " << posted.size() << " whole, " << busy.size()
              << " reported busy after the lock stood still\n";
}

}  // namespace
}  // namespace testing
}  // namespace varno
