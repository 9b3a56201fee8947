// A change made to the message file on this machine reaches the panel without the poll's timer,
// however the file or its folder was changed, and a burst of changes is polled a few ms apart,
// not per change; other files' changes bring no poll; and where the system refuses a watch, the
// watcher says so once and the timer carries on.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "message_file_watcher.h"
#include "numbered_lines.h"
#include "window_fixture.h"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;

void AppendBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// Where a test renames the program's folder to.
fs::path AwayFrom(const fs::path& directory) {
    return directory.string() + ".away";
}

struct FileChange {
    const char* name;
    // Changes the file in `directory`; the panel must then show `shows`.
    std::function<void(const fs::path& directory)> change;
    const char* shows;
};

void PrintTo(const FileChange& change, std::ostream* out) {
    *out << change.name;
}

const FileChange kChanges[] = {
    {"ForeignAppend",
     [](const fs::path& directory) { AppendBytes(directory / "Message.txt", "appended\r\n"); },
     "appended"},
    {"ReplacedThroughRename",
     [](const fs::path& directory) {
         std::ofstream(directory / "Message.txt.new", std::ios::binary) << "replaced\r\n";
         fs::rename(directory / "Message.txt.new", directory / "Message.txt");
     },
     "replaced"},
    {"DeletedAndMadeAgain",
     [](const fs::path& directory) {
         fs::remove(directory / "Message.txt");
         std::ofstream(directory / "Message.txt", std::ios::binary) << "made again\r\n";
     },
     "made again"},
    // The watches went with the old folder: the folder at the path must be watched afresh.
    {"FolderRenamedAwayAndMadeAgain",
     [](const fs::path& directory) {
         fs::rename(directory, AwayFrom(directory));
         fs::create_directory(directory);
         std::ofstream(directory / "Message.txt", std::ios::binary) << "folder made again\r\n";
     },
     "folder made again"},
    {"FolderDeletedAndMadeAgain",
     [](const fs::path& directory) {
         fs::remove_all(directory);
         fs::create_directory(directory);
         std::ofstream(directory / "Message.txt", std::ios::binary) << "folder made again\r\n";
     },
     "folder made again"},
};

class WatcherTest : public WindowTest {
protected:
    // A shown window whose poll timer never ticks, so only the watcher can bring a change in.
    std::unique_ptr<frmVarno> WindowWithoutTimer() {
        auto window = LoadedWindow();
        window->ShowCentred();
        Find<QTimer>(*window, "Timer1")->stop();
        return window;
    }
    fs::path Directory() const { return fs::path(directory_.path().toStdString()); }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(AwayFrom(Directory()), ignored);
    }
};

class MessageFileWatcherTest : public WatcherTest,
                               public ::testing::WithParamInterface<FileChange> {};

TEST_P(MessageFileWatcherTest, ChangeReachesThePanelWithoutTheTimer) {
    WriteMessageFile(NumberedLines(1, 3, "line "));
    auto window = WindowWithoutTimer();
    ASSERT_TRUE(ShownPanel(*window).contains(QStringLiteral("line 3")));

    GetParam().change(Directory());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ShownPanel(*window).contains(QString::fromLatin1(GetParam().shows)); }, 5000))
        << ShownPanel(*window).toStdString();

    // The file now in place is watched too, whatever became of the one before it.
    AppendBytes(Directory() / "Message.txt", "then appended\r\n");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ShownPanel(*window).contains(QStringLiteral("then appended")); }, 5000))
        << ShownPanel(*window).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Changes, MessageFileWatcherTest, ::testing::ValuesIn(kChanges),
                         [](const auto& change) { return std::string(change.param.name); });

TEST_F(MessageFileWatcherTest, BurstOfAppendsIsPolledAFewMillisecondsApartAndNoneIsLeftOut) {
    WriteMessageFile("start\r\n");
    auto window = WindowWithoutTimer();
    // Counted here, on the window's thread, as the window takes them from the watcher's.
    int polls = 0;
    QObject::connect(window->FileWatcher(), &MessageFileWatcher::Changed, window.get(),
                     [&] { ++polls; });

    // As many posts as sixteen copies make at once, and more, spread a little in time so that
    // the notices come in many passes of a real event loop.
    constexpr int kAppends = 300;
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    std::thread writer([path = Directory() / "Message.txt", &loop] {
        for (int i = 1; i <= kAppends; ++i) {
            AppendBytes(path, "post " + std::to_string(i) + "\r\n");
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    writer.join();
    // A last poll that was still due.
    QTimer::singleShot(4 * MessageFileWatcher::kQuietMs, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 spent = elapsed.elapsed();

    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Board().Count() == 1 + kAppends; }, 10000))
        << window->Board().Count();
    // Each poll after the first waits out the quiet time, however many notices came meanwhile.
    EXPECT_GE(polls, 1);
    EXPECT_LE(polls, 2 + spent / MessageFileWatcher::kQuietMs)
        << polls << " polls in " << spent << " ms";
}

// A storm of other files made in the folder asks for no poll at all: only what the file's own
// path names is looked at, and it stands.
TEST_F(MessageFileWatcherTest, OtherFilesMadeInTheFolderBringNoPoll) {
    WriteMessageFile("start\r\n");
    auto window = WindowWithoutTimer();
    // Counted here, on the window's thread, as the window takes them from the watcher's.
    int polls = 0;
    QObject::connect(window->FileWatcher(), &MessageFileWatcher::Changed, window.get(),
                     [&] { ++polls; });

    QEventLoop loop;
    std::thread maker([directory = Directory(), &loop] {
        for (int i = 0; i < 2000; ++i) {
            std::ofstream(directory / ("other-" + std::to_string(i) + ".txt")) << i;
            if (i % 100 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    maker.join();
    // The notices still on their way, and a check of the paths on the watcher's own timer.
    QTest::qWait(MessageFileWatcher::kCheckEveryMs + 100);
    EXPECT_EQ(polls, 0);

    AppendBytes(Directory() / "Message.txt", "after the storm\r\n");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ShownPanel(*window).contains(QStringLiteral("after the storm")); }, 5000))
        << ShownPanel(*window).toStdString();
}

// The kernel's limits on change notices, lowered for one process alone: a child of this test
// program in a user namespace of its own, where the limit under /proc/sys/user is that
// namespace's and no other process's.
struct NoticeLimit {
    const char* name;
    const char* sysctl;  // under /proc/sys/user
    const char* said;    // in what the watcher says
};

void PrintTo(const NoticeLimit& limit, std::ostream* out) {
    *out << limit.name;
}

const NoticeLimit kLimits[] = {
    {"Watches", "max_inotify_watches", "fs.inotify.max_user_watches"},
    {"Instances", "max_inotify_instances", "fs.inotify.max_user_instances"},
};

constexpr char kUnderTheLimit[] = "VARNO_UNDER_NOTICE_LIMIT";
const QString kRefusal = QStringLiteral("varno: система не даёт следить за");

class NoticeLimitTest : public WatcherTest, public ::testing::WithParamInterface<NoticeLimit> {
protected:
    // The child's part: with no notice to be had, every change still reaches the panel through
    // the timer, and the several chances to watch again that follow ask the system no more.
    void ChangeTheFileUnderTheLimit() {
        const std::string lowered = std::string("/proc/sys/user/") + GetParam().sysctl;
        std::ofstream(lowered) << 0;
        std::string now;
        std::ifstream(lowered) >> now;
        ASSERT_EQ(now, "0") << lowered;

        WriteMessageFile("start\r\n");
        auto window = LoadedWindow();
        window->ShowCentred();
        for (int i = 1; i <= 3; ++i) {
            const std::string text = "replaced " + std::to_string(i);
            std::ofstream(Directory() / "Message.txt.new", std::ios::binary) << text << "\r\n";
            fs::rename(Directory() / "Message.txt.new", Directory() / "Message.txt");
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return ShownPanel(*window).contains(QString::fromStdString(text)); }, 5000))
                << ShownPanel(*window).toStdString();
        }
        QTest::qWait(2 * MessageFileWatcher::kCheckEveryMs);
        auto* watcher = window->FileWatcher()->findChild<QFileSystemWatcher*>();
        if (watcher != nullptr) {
            EXPECT_TRUE(watcher->files().isEmpty() && watcher->directories().isEmpty());
        }
    }
};

TEST_P(NoticeLimitTest, RefusedWatchIsSaidOnceAndTheTimerCarriesOn) {
    if (qEnvironmentVariableIsSet(kUnderTheLimit)) {
        ChangeTheFileUnderTheLimit();
        return;
    }
    if (QProcess::execute(QStringLiteral("unshare"),
                          {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                           QStringLiteral("true")}) != 0) {
        GTEST_SKIP() << "this machine makes no user namespace (unshare --user), so no limit can "
                        "be lowered for one process";
    }
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kUnderTheLimit), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(
        QStringLiteral("unshare"),
        {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
         QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=%1.%2")
             .arg(QString::fromLatin1(test.test_suite_name()), QString::fromLatin1(test.name()))});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    const QString errors = QString::fromUtf8(child.readAllStandardError());
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString() << errors.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_EQ(errors.count(kRefusal), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QString::fromLatin1(GetParam().said))) << errors.toStdString();
    // Qt's own line for a refused watch comes once at most, too: nothing is asked again.
    EXPECT_LE(errors.count(QStringLiteral("inotify_add_watch")), 1) << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Limits, NoticeLimitTest, ::testing::ValuesIn(kLimits),
                         [](const auto& limit) { return std::string(limit.param.name); });

}  // namespace
}  // namespace varno::testing
