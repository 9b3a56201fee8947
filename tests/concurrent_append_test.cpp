// Many processes posting into one file at once: every block lands once, whole, unbroken, and
// a post is reported busy only where no post at all went through for the whole patience.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.h"
#include "file/lock_patience.h"
#include "file/lock_region.h"
#include "file/message_file.h"
#include "helper_roles.h"
#include "lock_held_elsewhere.h"
#include "posted_blocks.h"
#include "system_call_hooks.h"
#include "temp_dir.h"

#if defined(_WIN32)
#include <windows.h>

#include "system/utf16_windows.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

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
            if (failure &&
                (failure->kind == FailureKind::Busy || failure->kind == FailureKind::HeldStill)) {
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

// The line of waiting posts, where every copy looks for it: the 64 bytes after the lock's byte
// at 1 TiB. Spelt out here, since a copy that put it elsewhere could not work with the others.
constexpr std::int64_t kLineStart = (std::int64_t{1} << 40) + 1;
constexpr std::int64_t kLinePlaces = 64;

// Whether any of the `length` bytes from `offset` on is locked, as another copy sees it.
bool HeldAt(const std::string& path, std::int64_t offset, std::int64_t length = 1) {
#if defined(_WIN32)
    const HANDLE file = CreateFileW(WidenUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED region = LockRegion(offset);
    const auto bytes = static_cast<DWORD>(length);
    bool held = false;
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, bytes, 0,
                     &region) != FALSE) {
        region = LockRegion(offset);
        ::UnlockFileEx(file, 0, bytes, 0, &region);
    } else {
        held = GetLastError() == ERROR_LOCK_VIOLATION;
    }
    CloseHandle(file);
    return held;
#else
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock region = LockRegion(F_WRLCK, offset, length);
    const bool held = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &region) == 0 && region.l_type != F_UNLCK;
    close(fd);
    return held;
#endif
}

}  // namespace

int RunPostOnce(const std::string& file) {
    return AppendMessage(file, "waited") ? 1 : 0;
}

namespace {

// Another copy's post that finds the lock taken stands in the line for as long as it waits, and
// lands once the lock is let go.
TEST_F(ConcurrentAppendTest, PostThatWaitsStandsInTheLine) {
    Write("start\r\n");
    std::optional<LockHeldElsewhere> holder(std::in_place, File());
    ASSERT_TRUE(holder->Held());
    ChildProcess waiter(TestProgramPath(), {"--post-once", File()});
    ASSERT_TRUE(waiter.Started());
    bool inLine = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int turn = 0; !inLine && std::chrono::steady_clock::now() < until; ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        inLine = HeldAt(File(), kLineStart, kLinePlaces);
        if (turn % 10 == 0) {
            // Other posts keep landing meanwhile, so that the waiter's patience holds however
            // slowly this machine starts it.
            std::ofstream(PathOf(File()), std::ios::binary | std::ios::app) << ".";
        }
    }
    EXPECT_TRUE(inLine) << "the waiting post never took a place in the line";
    holder.reset();
    EXPECT_EQ(waiter.Wait(), 0);
    EXPECT_EQ(Read().find(MessageBlock("waited")), Read().rfind(MessageBlock("waited")));
    EXPECT_NE(Read().find(MessageBlock("waited")), std::string::npos);
    EXPECT_FALSE(HeldAt(File(), kLineStart, kLinePlaces));
}

int lockTakenWhileInLine = -1;  // whether the post below held a place when it took the lock

// A post that comes while another waits lines up behind it, rather than taking the lock the
// moment it is free: when it takes the lock it holds a place in the line of its own.
TEST_F(ConcurrentAppendTest, PostLinesUpBehindAPostThatWaits) {
    Write("start\r\n");
    static std::string path;
    path = File();
    const LockHeldElsewhere waiting(File(), kLineStart + 5);
    ASSERT_TRUE(waiting.Held());
    lockTakenWhileInLine = -1;
    const SystemCallsGuard calls;
#if defined(_WIN32)
    Windows().LockFileEx = [](HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                              LPOVERLAPPED region) {
        const std::int64_t offset = std::int64_t{region->OffsetHigh} << 32 | region->Offset;
        if (offset == kLockOffset && lockTakenWhileInLine < 0) {
            lockTakenWhileInLine = HeldAt(path, kLineStart, 5);
        }
        return ::LockFileEx(file, flags, reserved, low, high, region);
    };
#else
    Posix().lock = [](int fd, int command, struct flock* region) {
        if (command == F_OFD_SETLK && region->l_start == kLockOffset && region->l_type == F_WRLCK &&
            lockTakenWhileInLine < 0) {
            lockTakenWhileInLine = HeldAt(path, kLineStart, 5);
        }
        return ::fcntl(fd, command, region);
    };
#endif
    EXPECT_FALSE(AppendMessage(File(), "later"));
    calls.Restore();
    EXPECT_EQ(lockTakenWhileInLine, 1) << "the post went past the one that waits";
    EXPECT_EQ(Read(), "start\r\n" + MessageBlock("later"));
}

}  // namespace
}  // namespace testing
}  // namespace varno
