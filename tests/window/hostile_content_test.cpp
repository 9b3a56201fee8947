// Hostile message files in the real window: whatever the file holds, the panel shows plain
// text of at most eleven rows, a click on a hotspot is handled while the polls go on, and a
// post still lands whole, characters the code page lacks written as "?".
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "file/message_view.h"
#include "window_fixture.h"

namespace varno::testing {
namespace {

using namespace std::string_literals;

struct Hostile {
    const char* name;
    std::string (*file)();
    QString panel;  // what the panel shows at the bottom, where it is short enough to give
};

void PrintTo(const Hostile& hostile, std::ostream* out) {
    *out << hostile.name;
}

std::string AllBytes() {
    std::string bytes;
    for (int round = 0; round < 4; ++round) {
        for (int b = 0; b < 256; ++b) {
            bytes.push_back(static_cast<char>(b));
        }
    }
    return bytes;
}

const Hostile kHostile[] = {
    {"RichTextAndHtml",
     [] { return "<qt><b>bold</b></qt>\r\n<font color=red>red</font>\r\n<hr>&amp;\r\n"s; },
     QStringLiteral("<qt><b>bold</b></qt>\n<font color=red>red</font>\n<hr>&amp;\n")},
    {"NulAndControlCharacters", [] { return "a\0b\x01\x07\x08\x1b[31m\x7f\r\n"s; },
     QStringLiteral("a\u2400b\u2401\u2407\u2408\u241b[31m\u2421\n")},
    // UTF-8 right-to-left marks and overrides, read as the code page reads their bytes.
    {"RightToLeftMarks",
     [] {
         return "\xE2\x80\x8F\xE2\x80\xAE"
                "abc\r\n"s;
     },
     QStringLiteral("\u0432\u0402\u040F\u0432\u0402\u00AEabc\n")},
    {"FiftyMegabyteLine", [] { return "first\r\n" + std::string(50'000'000, 'w') + "\r\n"; },
     QStringLiteral("first\n") + QString(kLongestShownLine, u'w') + u'\n'},
    {"FourMillionEmptyLines",
     [] {
         std::string bytes;
         bytes.reserve(8'000'000);
         for (int i = 0; i < 4'000'000; ++i) {
             bytes += "\r\n";
         }
         return bytes;
     },
     QString(10, u'\n')},
    {"EveryByteValue", AllBytes, {}},
    {"NoLineEndAtTheEnd", [] { return "last words"s; }, QStringLiteral("last words\n")},
};

// A click that arrives from outside the event loop, as the window system's would: it waits
// for whatever the loop is doing, a poll of a huge file included.
class ArrivingClick : public QEvent {
public:
    explicit ArrivingClick(std::int64_t when)
        : QEvent(static_cast<Type>(QEvent::User + 1)), sentAt(when) {}
    const std::int64_t sentAt;
};

class ClickReceiver : public QObject {
public:
    ClickReceiver(frmVarno& window, const QElapsedTimer& clock) : window_(window), clock_(clock) {}
    std::vector<double> latenciesMs;

protected:
    void customEvent(QEvent* event) override {
        const auto* click = static_cast<ArrivingClick*>(event);
        QTest::mouseClick(window_.windowHandle(), Qt::LeftButton, {}, QPoint(520, 68));  // imgUp
        latenciesMs.push_back(static_cast<double>(clock_.nsecsElapsed() - click->sentAt) / 1e6);
    }

private:
    frmVarno& window_;
    const QElapsedTimer& clock_;
};

class HostileContentTest : public WindowTest, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileContentTest, ShowsPlainTextStaysResponsiveAndPostsWhole) {
    const std::string bytes = GetParam().file();
    WriteMessageFile(bytes);
    auto window = LoadedWindow();
    window->ShowCentred();  // both timers run: the file is polled all through the test
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    const QString panel = ShownPanel(*window);
    if (!GetParam().panel.isNull()) {
        EXPECT_EQ(panel, GetParam().panel);
    }
    EXPECT_LE(panel.count(u'\n'), kSlots);
    EXPECT_LE(panel.size(), kSlots * (static_cast<qsizetype>(kLongestShownLine) + 1));
    for (const QChar c : panel) {
        const char16_t u = c.unicode();
        EXPECT_TRUE(u == u'\n' || (u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0)))
            << "a control character reached the label: " << static_cast<int>(u);
        EXPECT_FALSE((u >= 0x200E && u <= 0x200F) || (u >= 0x202A && u <= 0x202E) ||
                     (u >= 0x2066 && u <= 0x2069))
            << "a direction control reached the label: " << static_cast<int>(u);
    }

    // Seven clicks on the up arrow, sent from another thread at odd moments while the polls
    // run: each must be handled, and how long each waited is a figure for the log, since a
    // loaded machine would fail any bound put on it.
    QElapsedTimer clock;
    clock.start();
    ClickReceiver receiver(*window, clock);
    constexpr int kClicks = 7;
    std::thread sender([&] {
        for (int i = 0; i < kClicks; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(70 + 37 * i));
            QCoreApplication::postEvent(&receiver, new ArrivingClick(clock.nsecsElapsed()));
        }
    });
    const bool handled = QTest::qWaitFor(
        [&] { return receiver.latenciesMs.size() == std::size_t{kClicks}; }, 60'000);
    sender.join();
    ASSERT_TRUE(handled);
    std::vector<double> sorted = receiver.latenciesMs;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%s: click handled in %.1f ms (median), %.1f ms (worst of %d)\n", GetParam().name,
                sorted[kClicks / 2], sorted.back(), kClicks);
    EXPECT_EQ(window->Board().Top(),
              std::max<std::int64_t>(0, BottomTop(window->Board().Count()) - kClicks));

    // Typed text with right-to-left marks, markup, and characters the code page lacks.
    auto* txtMessage = Find<QPlainTextEdit>(*window, "txtMessage");
    txtMessage->insertPlainText(QStringLiteral("мир \u200F\u202E 日本😀 <b>\nü"));
    ClickAt(*window, {508, 372});
    EXPECT_TRUE(txtMessage->toPlainText().isEmpty());
    EXPECT_EQ(MessageFileBytes(),
              bytes + "\r\n\r\n___\r\n\r\n\xEC\xE8\xF0 ?? ??? <b>\r\n?\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(Files, HostileContentTest, ::testing::ValuesIn(kHostile),
                         [](const auto& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace varno::testing
