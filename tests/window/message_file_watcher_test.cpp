// A change made to the message file on this machine reaches the panel without the poll's timer,
// however the file was changed, and a burst of changes is polled a few ms apart, not per change.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <thread>

#include "message_file_watcher.h"
#include "window_fixture.h"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;

void AppendBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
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
};

class MessageFileWatcherTest : public WindowTest, public ::testing::WithParamInterface<FileChange> {
protected:
    // A shown window whose poll timer never ticks, so only the watcher can bring a change in.
    std::unique_ptr<frmVarno> WindowWithoutTimer() {
        auto window = LoadedWindow();
        window->ShowCentred();
        Find<QTimer>(*window, "Timer1")->stop();
        return window;
    }
    fs::path Directory() const { return fs::path(directory_.path().toStdString()); }
};

TEST_P(MessageFileWatcherTest, ChangeReachesThePanelWithoutTheTimer) {
    WriteMessageFile(NumberedFile(3));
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
    auto* watcher = window->findChild<MessageFileWatcher*>();
    ASSERT_NE(watcher, nullptr);
    QSignalSpy polls(watcher, &MessageFileWatcher::Changed);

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

    EXPECT_EQ(window->Board().Lines().Count(), std::size_t{1 + kAppends});
    // Each poll after the first waits out the quiet time, however many notices came meanwhile.
    EXPECT_GE(polls.count(), 1);
    EXPECT_LE(polls.count(), 2 + spent / MessageFileWatcher::kQuietMs)
        << polls.count() << " polls in " << spent << " ms";
}

}  // namespace
}  // namespace varno::testing
