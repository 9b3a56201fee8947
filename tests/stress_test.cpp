// Sixteen processes post 500 messages each into one file while four others poll it as fast
// as they can: every block must land once, whole and byte for byte, and no poller may ever
// see a line that no poster wrote, except a half-written one at the very end of its read.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "file/cp1251.h"
#include "file/message_file.h"
#include "posted_blocks.h"
#include "temp_dir.h"

namespace varno {
namespace {

constexpr int kPosters = 16;
constexpr int kPostsEach = 500;
constexpr int kPollers = 4;
constexpr std::size_t kLongestText = 4000;  // bytes in the file, so a block stays under 4 KB

// Every line carries the message's id, so that a line torn or glued to another one is
// never mistaken for one that was posted.
std::string IdTaggedText(int poster, int post) {
    char id[32];
    std::snprintf(id, sizeof id, "p%02d.%04d", poster, post);
    switch (post % 4) {
        case 0:
            return std::string(id) + " one line";
        case 1: {
            std::string text;
            for (int line = 0; line < 2 + post % 7; ++line) {
                text += std::string(line ? "\n" : "") + id + " line " + std::to_string(line);
            }
            return text;
        }
        case 2:
            return std::string(id) + " Привет, это сообщение по-русски: ёлка, щука, Ъ.\r\n" + id +
                   " и вторая строка «в кавычках» — с тире №" + std::to_string(post);
        default: {
            // Long, up to the limit, mixing Russian and Latin, over many lines.
            const std::size_t length = 1000 + static_cast<std::size_t>(post * 37 + poster) % 3000;
            std::string text = id;
            int line = 0;
            while (EncodeCp1251(text).size() < length) {
                text += (line % 5 == 4) ? "\n" + std::string(id) + " " : " ";
                text += line % 2 ? "съешь же ещё этих мягких булок" : "the quick brown fox";
                ++line;
            }
            std::string bytes = EncodeCp1251(text);
            bytes.resize(std::min(bytes.size(), kLongestText));
            return DecodeCp1251(bytes);
        }
    }
}

// Counters the child processes fill in, in memory shared across fork.
struct Shared {
    std::atomic<long> reads;
    std::atomic<long> foreignLines;
    std::atomic<long> busyRetries;
    std::atomic<long> failedPosts;
    char firstForeign[200];
};

class StressTest : public testing::TempDirTest {};

TEST_F(StressTest, ManyPostersAndPollersLoseAndTearNothing) {
    alarm(300);  // a hang ends the test with a failure instead of blocking CI
    const auto started = std::chrono::steady_clock::now();
    Write("start\r\n");
    std::map<std::string, int> blocks;  // each posted block, and how often it was found
    std::unordered_set<std::string> postedLines = {"start", "", "___"};
    for (int poster = 0; poster < kPosters; ++poster) {
        for (int post = 0; post < kPostsEach; ++post) {
            const std::string block = MessageBlock(IdTaggedText(poster, post));
            ASSERT_LE(block.size(), 4096u);
            blocks[block] = 0;
            for (std::size_t at = 0, end; at < block.size(); at = end + 2) {
                end = block.find("\r\n", at);
                postedLines.emplace(block.substr(at, end - at));
            }
        }
    }
    ASSERT_EQ(blocks.size(), std::size_t{kPosters * kPostsEach}) << "ids must be unique";

    void* memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* shared = new (memory) Shared{};
    int postersDone[2];
    ASSERT_EQ(pipe(postersDone), 0);

    std::vector<pid_t> pollers;
    for (int poller = 0; poller < kPollers; ++poller) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(postersDone[1]);
            fcntl(postersDone[0], F_SETFL, O_NONBLOCK);
            LineList colLines(LineList::kWholeFile);
            for (bool last = false; !last;) {
                char byte;
                last = read(postersDone[0], &byte, 1) == 0;  // every poster has finished
                if (ReadLines(File(), colLines)) {
                    continue;
                }
                shared->reads++;
                // The last line may be the half-written end of a block still being posted.
                const std::size_t whole = last ? colLines.Count() : colLines.Count() - 1;
                for (std::size_t k = 1; k <= whole; ++k) {
                    const std::string_view line = colLines.Line(k);
                    if (!postedLines.contains(std::string(line)) && shared->foreignLines++ == 0) {
                        std::snprintf(shared->firstForeign, sizeof shared->firstForeign,
                                      "line %zu: %.150s", k, std::string(line).c_str());
                    }
                }
            }
            _exit(0);
        }
        pollers.push_back(pid);
    }
    close(postersDone[0]);

    std::vector<pid_t> posters;
    for (int poster = 0; poster < kPosters; ++poster) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(postersDone[1]);
            for (int post = 0; post < kPostsEach; ++post) {
                // A busy report asks the user to try again, and so does this poster.
                for (;;) {
                    const auto failure = AppendMessage(File(), IdTaggedText(poster, post));
                    if (!failure) {
                        break;
                    }
                    if (failure->kind != FailureKind::Busy &&
                        failure->kind != FailureKind::HeldStill) {
                        shared->failedPosts++;
                        break;
                    }
                    shared->busyRetries++;
                }
            }
            _exit(0);
        }
        posters.push_back(pid);
    }
    for (const pid_t pid : posters) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a poster crashed";
    }
    close(postersDone[1]);
    for (const pid_t pid : pollers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a poller crashed";
    }

    // Cut the file back into blocks at each block's opening, in whatever order they landed.
    const std::string file = Read();
    ASSERT_TRUE(file.starts_with("start\r\n"));
    long intact = 0;
    long torn = 0;
    std::vector<int> lastPostOf(kPosters, -1);
    long outOfOrder = 0;
    for (const std::string_view block : testing::CutIntoBlocks(std::string_view(file).substr(7))) {
        const auto found = blocks.find(std::string(block));
        if (found == blocks.end()) {
            ++torn;
        } else if (found->second++ == 0) {
            ++intact;
            int poster = 0;
            int post = 0;
            std::sscanf(found->first.c_str() + 11, "p%d.%d", &poster, &post);
            outOfOrder += post <= lastPostOf[static_cast<std::size_t>(poster)];
            lastPostOf[static_cast<std::size_t>(poster)] = post;
        }
    }
    long missing = 0;
    long doubled = 0;
    for (const auto& [block, seen] : blocks) {
        missing += seen == 0;
        doubled += seen > 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "stress: %d posts expected, %ld blocks found intact, %ld torn, %ld missing, %ld doubled, "
        "%ld out of order; %d pollers read the file %ld times and saw %ld foreign lines; "
        "%ld busy retries; %.1f MB in %.1f s\n",
        kPosters * kPostsEach, intact, torn, missing, doubled, outOfOrder, kPollers,
        shared->reads.load(), shared->foreignLines.load(), shared->busyRetries.load(),
        static_cast<double>(file.size()) / 1e6, seconds);
    EXPECT_EQ(intact, kPosters * kPostsEach);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(doubled, 0);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(shared->failedPosts.load(), 0);
    EXPECT_EQ(shared->foreignLines.load(), 0) << shared->firstForeign;
    EXPECT_GT(shared->reads.load(), 0);
    munmap(memory, sizeof(Shared));
}

}  // namespace
}  // namespace varno
