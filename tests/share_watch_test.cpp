// The push watch on real folders: where it gives up and says why, and that it never holds its
// owner while its request waits on a server that stopped answering.
#include "system/share_watch.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fuse_mount.h"
#endif

namespace varno {
namespace {

using namespace std::chrono_literals;
using testing::TempDirTest;

// Far beyond what any of these takes on a loaded machine: only a hang reaches it.
constexpr auto kPatience = 30s;

// All the news until `enough` holds for it, or the patience ran out.
template <typename Enough>
WatchNews TakeUntil(ShareWatch& watch, Enough enough) {
    WatchNews all;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!enough(all) && std::chrono::steady_clock::now() < deadline) {
        const WatchNews news = watch.Take();
        all.readNow = all.readNow || news.readNow;
        all.standing = news.standing;
        if (news.gaveUp) {
            all.gaveUp = news.gaveUp;
            all.noShare = news.noShare;
        }
        std::this_thread::sleep_for(10ms);
    }
    return all;
}

class ShareWatchTest : public TempDirTest {};

#if !defined(_WIN32)

using testing::MountFuse;
using testing::MountTools;
using testing::Unmount;

// The processes this thread started that are still there.
std::string Children() {
    std::ifstream list("/proc/self/task/" + std::to_string(gettid()) + "/children");
    std::stringstream text;
    text << list.rdbuf();
    return text.str();
}

// Ended: no such process, or one that only waits to be reaped by whoever took it over.
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t state = line.rfind(')');
    return !stat || state == std::string::npos || line.compare(state, 3, ") Z") == 0;
}

// Every thread of the process has stopped: none can take a request off the mount any more.
// A stop signal is only sent when kill returns; a thread that runs before it takes effect may
// take the next request and answer it.
bool StoppedAll(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (;;) {
        bool all = true;
        for (const auto& task : std::filesystem::directory_iterator(tasks)) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const std::size_t state = line.rfind(')');
            all = all && state != std::string::npos && line.compare(state, 3, ") T") == 0;
        }
        if (all || std::chrono::steady_clock::now() >= deadline) {
            return all;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// The process waits in the kernel for the FUSE server's answer, or is still on its way there;
// false once it ended or the patience ran out.
bool WaitsOnTheServer(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!Ended(pid) && std::chrono::steady_clock::now() < deadline) {
        std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
        std::string where;
        std::getline(wchan, where);
        if (where.find("request_wait_answer") != std::string::npos ||
            where.find("fuse") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool Gone(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!Ended(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    return Ended(pid);
}

// A folder that is not there now may be there later (a share reconnecting): the watch fails,
// which brings a read, and keeps trying.
TEST_F(ShareWatchTest, KeepsTryingWhereTheFolderIsNotThere) {
    ShareWatch watch(Dir() + "/gone");
    const WatchNews news = TakeUntil(watch, [](const WatchNews& all) { return all.readNow; });
    EXPECT_TRUE(news.readNow);
    EXPECT_FALSE(news.standing);
    EXPECT_FALSE(news.gaveUp);
    EXPECT_GE(watch.Waitable(), 0);
}

// Where the server stopped answering, the watch's call waits in the kernel for as long as the
// client does. Neither its end nor the end of the program that made it may wait for that: the
// owner's destructor returns, and a program that ends without it takes the watch with it.
TEST_F(ShareWatchTest, EndsAtOnceWhileItsCallWaitsOnAServerThatStoppedAnswering) {
    if (!MountTools()) {
        GTEST_SKIP() << "needs root and bindfs to mount a FUSE file system";
    }
    const std::string mounted = Dir() + "/share";
    const pid_t server = MountFuse(Dir() + "/backing", mounted);
    if (server < 0) {
        GTEST_SKIP() << "FUSE cannot be mounted here";
    }
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    ASSERT_TRUE(StoppedAll(server));
    for (const bool programEnds : {false, true}) {
        SCOPED_TRACE(programEnds ? "the program ends" : "the watch is destroyed");
        int told[2];
        int go[2];
        ASSERT_EQ(pipe(told), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t owner = fork();
        if (owner == 0) {
            // The watch's process, once it waits on the stopped server, is this one's child.
            auto* watch = new ShareWatch(mounted);
            const pid_t watcher = std::atoi(Children().c_str());
            [[maybe_unused]] ssize_t io = write(told[1], &watcher, sizeof watcher);
            // Not before the test has seen the watch's call wait: the end takes the call along.
            io = read(go[0], &io, 1);
            if (!programEnds) {
                watch->Take();
                delete watch;
                io = write(told[1], &watcher, sizeof watcher);
                io = read(go[0], &io, 1);
            }
            _exit(0);
        }
        close(told[1]);
        close(go[0]);
        pid_t watcher = 0;
        ASSERT_EQ(read(told[0], &watcher, sizeof watcher), static_cast<ssize_t>(sizeof watcher));
        ASSERT_GT(watcher, 0);
        EXPECT_TRUE(WaitsOnTheServer(watcher)) << "the watch's call does not wait on the server";
        EXPECT_EQ(write(go[1], "g", 1), 1);
        if (!programEnds) {
            auto destroyed = std::async(std::launch::async, [&] {
                pid_t again = 0;
                return read(told[0], &again, sizeof again) > 0;
            });
            ASSERT_EQ(destroyed.wait_for(kPatience), std::future_status::ready);
            EXPECT_TRUE(destroyed.get());
            EXPECT_TRUE(Gone(watcher)) << "while its owner goes on";
            EXPECT_EQ(write(go[1], "g", 1), 1);
        }
        auto ended = std::async(std::launch::async, [owner] {
            int status = -1;
            waitpid(owner, &status, 0);
            return status;
        });
        ASSERT_EQ(ended.wait_for(kPatience), std::future_status::ready);
        EXPECT_EQ(ended.get(), 0);
        EXPECT_TRUE(Gone(watcher));
        close(told[0]);
        close(go[1]);
    }
    Unmount(mounted, server);
}

#endif

// A local disk (and on Linux a FUSE file system) sends no change notices of a server: the
// watch says so, naming the folder, and stands nothing, so the poll carries on as ever.
TEST_F(ShareWatchTest, GivesUpWithTheReasonWhereTheFolderLiesOnNoShare) {
    std::vector<std::string> folders = {Dir()};
#if !defined(_WIN32)
    pid_t server = -1;
    const std::string mounted = Dir() + "/share";
    if (MountTools()) {
        server = MountFuse(Dir() + "/backing", mounted);
        if (server > 0) {
            folders.push_back(mounted);
        }
    }
    constexpr std::intptr_t kNothingToWaitFor = -1;
#else
    constexpr std::intptr_t kNothingToWaitFor = 0;
#endif
    for (const std::string& folder : folders) {
        ShareWatch watch(folder);
        const WatchNews news = TakeUntil(watch, [](const WatchNews& all) { return all.gaveUp; });
        EXPECT_EQ(news.gaveUp.value_or("nothing"),
                  "папка «" + folder +
                      "» лежит не на сетевом ресурсе SMB, и о её изменениях "
                      "никто не сообщает");
        EXPECT_TRUE(news.noShare);
        EXPECT_FALSE(news.standing);
        EXPECT_EQ(watch.Waitable(), kNothingToWaitFor);
    }
#if !defined(_WIN32)
    if (server > 0) {
        Unmount(mounted, server);
    }
#endif
}

}  // namespace
}  // namespace varno
