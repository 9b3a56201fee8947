// The window on Qt's offscreen platform: its layout, its bindings, posting and the hint slide.
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "numbered_lines.h"
#include "twips_label.h"
#include "window_fixture.h"

namespace varno::testing {
namespace {

using namespace std::string_literals;

// A control's object name and its geometry relative to the window. The order of the table counts
// too: it is the expected stacking order.
struct Placement {
    const char* name;
    QRect pixels;
};

// Front to back, in pixels at 15 twips each.
const std::vector<Placement> kControls = {
    {"txtMessage", {40, 272, 345, 81}},    {"lblInfo", {8, 376, 265, 17}},
    {"imgAddMessage", {496, 360, 25, 25}}, {"Image6", {352, 8, 41, 41}},
    {"imgClose", {488, 16, 41, 17}},       {"imgClose1", {400, 8, 145, 33}},
    {"Image5", {16, 8, 137, 33}},          {"Image3", {440, 248, 105, 81}},
    {"imgSend", {448, 336, 113, 65}},      {"imgUp", {512, 56, 17, 25}},
    {"imgDown", {512, 80, 17, 17}},        {"Image2", {8, 240, 417, 137}},
    {"lblMessage", {16, 72, 385, 153}},    {"Image1", {8, 56, 524, 177}},
    {"Image4", {520, 168, 41, 73}},
};

// Runs the event loop around a click, and tells the exit status the click asked for, or
// -1 where it asked for none.
int ExitStatusOfClickAt(frmVarno& window, QPoint point) {
    // The click is queued so that it happens inside exec(), where an exit request takes effect;
    // before the loop runs, it would be lost. It goes to the native window, not to a widget, so Qt
    // itself finds which control lies under the point.
    QTimer::singleShot(
        0, &window, [&] { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, point); });
    // Ends the loop when the click did not, so a point that asks for no exit costs 300 ms. With
    // the window as context, a timer left over from an earlier exit dies with the window.
    QTimer::singleShot(300, &window, [] { QCoreApplication::exit(-1); });
    return QCoreApplication::exec();
}

// Types `text` key by key, as a keyboard with the right layout would.
void Type(QWidget* widget, const QString& text) {
    // The character travels as the event's text and the key code stays unknown, so Cyrillic needs
    // no key of its own. Line breaks are not typed this way: the tests send Return as a real key.
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

class FrmVarnoTest : public WindowTest {};

TEST_F(FrmVarnoTest, ControlsStandWhereAndInTheOrderTheWindowIsDrawn) {
    WriteMessageFile("x\r\n");
    auto window = LoadedWindow();
    EXPECT_EQ(window->size(), QSize(560, 397));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Form1"));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);

    std::vector<QString> frontToBack;
    const QObjectList children = window->children();
    // Qt keeps child widgets in stacking order with the topmost last, so walking the list
    // backwards gives front to back. The cast passes over children that are not widgets, such as
    // the timers.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (auto* control = qobject_cast<QWidget*>(*it)) {
            frontToBack.push_back(control->objectName());
        }
    }
    std::vector<QString> expectedOrder;
    for (const Placement& placement : kControls) {
        expectedOrder.push_back(QString::fromLatin1(placement.name));
        auto* control = Find<QWidget>(*window, placement.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), placement.pixels) << placement.name;
        const bool focusable = control->focusPolicy() != Qt::NoFocus;
        // QByteArray makes this a comparison of the characters; two plain pointers would compare
        // addresses. The typing box alone may take the focus.
        EXPECT_EQ(focusable, QByteArray(placement.name) == "txtMessage") << placement.name;
    }
    // The loop looks up just the names in the table, so this comparison is what catches an extra
    // control, as well as a wrong order.
    EXPECT_EQ(frontToBack, expectedOrder);
    EXPECT_EQ(Find<QTimer>(*window, "Timer1")->interval(), 100);
    EXPECT_EQ(Find<QTimer>(*window, "Timer2")->interval(), 10);
}

TEST_F(FrmVarnoTest, EveryPictureIsCompiledInAtItsOwnSize) {
    const std::pair<const char*, QSize> pictures[] = {
        {":/Image1.bmp", {308, 129}},   {":/Image2.bmp", {559, 188}}, {":/Image3.jpg", {191, 269}},
        {":/Image4.jpg", {45, 93}},     {":/Image5.jpg", {124, 53}},  {":/Image6.jpg", {108, 140}},
        {":/imgClose1.jpg", {113, 33}}, {":/imgSend.jpg", {81, 40}},  {":/varno.ico", {32, 32}},
        {":/varno.png", {32, 32}},
    };
    for (const auto& [path, size] : pictures) {
        // An image that is missing or cannot be decoded is null and has size 0 by 0, so the size
        // check covers those cases too.
        EXPECT_EQ(QImage(QString::fromLatin1(path)).size(), size) << path;
    }
}

TEST_F(FrmVarnoTest, LabelFontFitsElevenSlotsAndTheHintOnOneRow) {
    WriteMessageFile("x\r\n");
    auto window = LoadedWindow();
    auto* lblMessage = Find<QLabel>(*window, "lblMessage");
    auto* lblInfo = Find<QLabel>(*window, "lblInfo");
    // The panel is 153 pixels high, so eleven rows fit with a line spacing of at most 13 pixels:
    // 11 * 13 = 143, while 11 * 14 = 154 would cut the last row.
    EXPECT_LE(QFontMetrics(lblMessage->font()).lineSpacing() * 11, lblMessage->height());
    EXPECT_LE(QFontMetrics(lblInfo->font()).horizontalAdvance(lblInfo->text()), lblInfo->width());
}

TEST_F(FrmVarnoTest, PanelOpensAtTheBottomOfTheFileNotOnItsDesignCaption) {
    WriteMessageFile(NumberedLines(1, 25, "line "));
    auto window = LoadedWindow();
    QString expected;
    for (int i = 16; i <= 25; ++i) {
        expected += QStringLiteral("line %1\n").arg(i);
    }
    EXPECT_EQ(ShownPanel(*window), expected);
}

TEST_F(FrmVarnoTest, StartUpWithoutTheFileReportsItsPath) {
    // Loads by hand to get at the failure text. No message file is written first, so the load has
    // nothing to read.
    frmVarno window(directory_.path().toStdString());
    const std::optional<std::string> failure = window.Form_Load();
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find(directory_.path().toStdString()), std::string::npos) << *failure;
}

TEST_F(FrmVarnoTest, ClicksOutsideTheHotspotsDoNothing) {
    WriteMessageFile(NumberedLines(1, 30, "line "));
    auto window = LoadedWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* txtMessage = Find<QPlainTextEdit>(*window, "txtMessage");
    // Text in the box makes a stray post visible: it would change the file and empty the box. An
    // empty box would hide it, since posting nothing leaves the file alone.
    txtMessage->setPlainText(QStringLiteral("typed"));
    const QString panel = ShownPanel(*window);

    const QPoint outside[] = {
        {455, 390},  // the send plate, left of its button
        {540, 350},  // the send plate, above and right of its button
        {420, 25},   // the EXIT plate, on its lettering
        {540, 12},   // the EXIT plate, right of its button
        {100, 150},  // the message panel
        {370, 30},   // a decoration
        {515, 110},  // the panel backdrop below the arrows
    };
    // Runs the loop for each point, so an effect that comes a little after the click still shows
    // up in the checks below.
    for (const QPoint point : outside) {
        EXPECT_EQ(ExitStatusOfClickAt(*window, point), -1) << point.x() << "," << point.y();
    }
    EXPECT_EQ(MessageFileBytes(), NumberedLines(1, 30, "line "));
    EXPECT_EQ(txtMessage->toPlainText(), QStringLiteral("typed"));
    EXPECT_EQ(ShownPanel(*window), panel);
    // Thirty lines less the ten that show at the bottom: the window still stands where it opened.
    EXPECT_EQ(window->Board().Top(), 20);
}

TEST_F(FrmVarnoTest, ArrowsScrollOneLinePerPressDoubleClicksIncluded) {
    struct Case {
        QPoint arrow;
        bool doubleClick;
        std::int64_t from;
        std::int64_t to;
    };
    const QPoint up(520, 68);
    const QPoint down(520, 88);
    const Case cases[] = {
        {up, false, 20, 19}, {up, true, 20, 18},    {down, false, 5, 6},
        {down, true, 5, 7},  {down, false, 18, 20},  // past the threshold straight to the bottom
    };
    // A fresh file and window for each case, so that a scroll position does not carry over into
    // the next.
    for (const Case& c : cases) {
        WriteMessageFile(NumberedLines(1, 30, "line "));
        auto window = LoadedWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Windows open at the bottom, top 20 for 30 lines, and the start is reached by real
        // presses: 15 of them for a case that starts from 5. The assertion after the loop keeps a
        // fault on the way from being blamed on the press under test.
        for (std::int64_t top = 20; top > c.from; --top) {
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, up);
        }
        ASSERT_EQ(window->Board().Top(), c.from);
        if (c.doubleClick) {
            // Qt delivers the second press of a pair as a double-click event, not as a plain
            // press. A control that handled plain presses alone would go from 5 to 6 here instead
            // of to 7.
            QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, c.arrow);
        } else {
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, c.arrow);
        }
        EXPECT_EQ(window->Board().Top(), c.to) << c.arrow.y() << " from " << c.from;
        EXPECT_TRUE(ShownPanel(*window).startsWith(QStringLiteral("line %1\n").arg(c.to + 1)));
        // Clicks a little way apart are not taken for one double-click.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    }
}

TEST_F(FrmVarnoTest, ClickOnTheExitHotspotEndsTheProgramWithStatusZero) {
    WriteMessageFile("x\r\n");
    auto window = LoadedWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The point lies in the small EXIT button, within the larger plate around it. Status 0 can
    // come from the click alone, as the helper's own fallback gives -1.
    EXPECT_EQ(ExitStatusOfClickAt(*window, {508, 24}), 0);
}

TEST_F(FrmVarnoTest, PressOnTheEmblemMovesTheWindowWithThePointerOnlyThere) {
    WriteMessageFile("x\r\n");
    auto window = LoadedWindow();
    window->move(100, 100);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QWindow* handle = window->windowHandle();
    // Moves the pointer to `global` with `button` held, as the window system would report it.
    const auto dragTo = [&](QPoint global) { QTest::mouseMove(handle, global - window->pos()); };

    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        // Taken again for each button, since the first drag leaves the window 40 right and 25 down
        // of where it began.
        const QPoint start = window->pos();
        const QPoint grip = start + QPoint(60, 20);  // on the emblem
        // Puts the system's pointer where the press is about to be reported, so that code reading
        // either one gets the same place.
        QCursor::setPos(grip);
        QTest::mousePress(handle, button, {}, grip - start);
        dragTo(grip + QPoint(15, 10));
        dragTo(grip + QPoint(40, 25));
        // The window has moved as far as the pointer is from the grip, (40, 25). Adding up the
        // offsets of both moves would give (55, 35).
        EXPECT_EQ(window->pos(), start + QPoint(40, 25)) << button;
        QTest::mouseRelease(handle, button, {}, grip + QPoint(40, 25) - window->pos());
        // A move after the release must leave the window alone, or the drag would never end.
        dragTo(grip + QPoint(90, 90));
        EXPECT_EQ(window->pos(), start + QPoint(40, 25)) << "after the release, " << button;
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    }

    const QPoint start = window->pos();
    const QPoint elsewhere[] = {{370, 30}, {100, 150}, {450, 25}, {200, 300}};
    for (const QPoint point : elsewhere) {
        QCursor::setPos(start + point);
        QTest::mousePress(handle, Qt::LeftButton, {}, point);
        dragTo(start + point + QPoint(30, 30));
        // The local release point is right as long as the window stays put, which the next line
        // checks.
        QTest::mouseRelease(handle, Qt::LeftButton, {}, point + QPoint(30, 30));
        EXPECT_EQ(window->pos(), start) << point.x() << "," << point.y();
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    }
}

TEST_F(FrmVarnoTest, AWindowClosedInTheMiddleOfADragTakesItsPointerFollowerAlong) {
    WriteMessageFile("x\r\n");
    auto window = LoadedWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // A copy, not a reference: the list must stay as it was before the press, so that the child
    // which the drag adds can be told apart.
    const QObjectList before = window->children();
    const QPoint grip(60, 20);  // on the emblem
    QCursor::setPos(window->pos() + grip);
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, grip);
    // A QPointer turns null by itself when its object is destroyed, so it can be asked about the
    // follower after the window has gone; a plain pointer would dangle.
    QPointer<QObject> follower;
    for (QObject* child : window->children()) {
        if (!before.contains(child)) {
            follower = child;
        }
    }
    ASSERT_FALSE(follower.isNull()) << "the drag is followed by nothing the window owns";
    window.reset();  // as the program's end does, with the button still held
    EXPECT_TRUE(follower.isNull());
    // Keeps this press, which has no release, from being paired with the next test's first press
    // as a double-click.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
}

TEST_F(FrmVarnoTest, TypedMessageReachesTheFileAndThePanel) {
    WriteMessageFile("x\r\n");
    auto window = LoadedWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* txtMessage = Find<QPlainTextEdit>(*window, "txtMessage");
    Type(txtMessage, QStringLiteral("Привет"));
    QTest::keyClick(txtMessage, Qt::Key_Return);
    Type(txtMessage, QStringLiteral("мир <b>"));

    ClickAt(*window, {508, 372});

    // The new block starts with two empty lines, the ___ mark and another empty line. The text
    // follows in Windows-1251 with its line break as CR LF, then an empty line closes the block.
    const std::string expected =
        "x\r\n\r\n\r\n___\r\n\r\n\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xEC\xE8\xF0 <b>\r\n\r\n";
    EXPECT_EQ(MessageFileBytes(), expected);
    // The file now has eight lines, which fit in the eleven slots, so the panel still starts at x.
    // The <b> stands as typed.
    EXPECT_EQ(ShownPanel(*window), QStringLiteral("x\n\n\n___\n\nПривет\nмир <b>\n\n"));
    EXPECT_TRUE(txtMessage->toPlainText().isEmpty());

    ClickAt(*window, {508, 372});  // an empty box posts nothing
    EXPECT_EQ(MessageFileBytes(), expected);
}

// Closes the next message box the window shows, and keeps what it said.
class MessageBoxReader {
public:
    MessageBoxReader() {
        // The box holds up the code that shows it, so the test cannot close it after the click.
        // This timer ticks in the event loop that runs meanwhile, takes the text and accepts the
        // box, which lets the click finish.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text_ = box->text();
                box->accept();
                // Stops after the first box, so a second one would not overwrite the text. If no
                // box comes, the text stays empty and the timer ends with the reader.
                timer_.stop();
            }
        });
        timer_.start(10);
    }
    const QString& Text() const { return text_; }

private:
    QTimer timer_;
    QString text_;
};

// The box is cleared exactly when the message is in the file: a failed append keeps what was
// typed; an append whose reload failed clears it, so that the text is not posted twice, and
// says that the message went.
TEST_F(FrmVarnoTest, BoxIsClearedOnlyOnceTheMessageIsInTheFile) {
    namespace fs = std::filesystem;
    const std::string file = directory_.filePath(QStringLiteral("Message.txt")).toStdString();
    const struct {
        const char* what;
        std::function<void()> fault;
        bool cleared;
        std::string report;
    } cases[] = {
        {"a folder in place of the file",
         [&] {
             // The append itself fails here, since a folder cannot be opened for writing, so the
             // typed text must stay in the box.
             fs::remove(file);
             fs::create_directory(file);
         },
         false,
         "Не удалось записать сообщение в файл «" + file + "»: на месте файла находится папка."},
        {"a file too large to read back", [&] { fs::resize_file(file, kLargestReadableFile + 1); },
         true,
         "Сообщение отправлено, но список сообщений не обновлён. Не удалось прочитать файл "
         "сообщений «" +
             file + "»: файл превысил допустимый размер."},
    };
    for (const auto& c : cases) {
        // The first case leaves a folder where the file belongs, and it has to go before the file
        // can be written again. On the first round there is nothing to remove, which is no error.
        fs::remove_all(file);
        WriteMessageFile(NumberedLines(1, 25, "line "));
        auto window = LoadedWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto* txtMessage = Find<QPlainTextEdit>(*window, "txtMessage");
        txtMessage->setPlainText(QStringLiteral("не потеряй меня"));
        const QString panel = ShownPanel(*window);
        // The fault comes after the load, so the panel already has messages that a failed post or
        // reload could wrongly wipe out.
        c.fault();

        // Must exist before the click: the box opens during it, and with nobody to close it the
        // test would hang.
        const MessageBoxReader report;
        ClickAt(*window, {508, 372});
        EXPECT_EQ(report.Text().toStdString(), c.report) << c.what;
        EXPECT_EQ(txtMessage->toPlainText().isEmpty(), c.cleared) << c.what;
        EXPECT_EQ(ShownPanel(*window), panel) << c.what;
    }
    fs::remove_all(file);
}

// Windows-1251 has a no-break space of its own (0xA0), and both breaks a keyboard types
// within the box (Return, Shift+Return) are line ends in the file.
TEST_F(FrmVarnoTest, NoBreakSpaceAndLineBreaksReachTheFileAsTyped) {
    WriteMessageFile("x\r\n");
    auto window = LoadedWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* txtMessage = Find<QPlainTextEdit>(*window, "txtMessage");
    // QPlainTextEdit's toPlainText() turns a no-break space into an ordinary one, so text fetched
    // that way would reach the file as 0x20 and not 0xA0.
    Type(txtMessage, QStringLiteral("10\u00A0000"));
    QTest::keyClick(txtMessage, Qt::Key_Return);
    Type(txtMessage, QStringLiteral("a"));
    QTest::keyClick(txtMessage, Qt::Key_Return, Qt::ShiftModifier);
    Type(txtMessage, QStringLiteral("b"));

    ClickAt(*window, {508, 372});

    EXPECT_EQ(MessageFileBytes(),
              "x\r\n\r\n\r\n___\r\n\r\n10\xA0"
              "000\r\na\r\nb\r\n\r\n");
    EXPECT_EQ(ShownPanel(*window), QStringLiteral("x\n\n\n___\n\n10\u00A0000\na\nb\n\n"));
}

TEST_F(FrmVarnoTest, PastedRichTextArrivesAsPlainText) {
    WriteMessageFile("x\r\n");
    auto window = LoadedWindow();
    auto* txtMessage = Find<QPlainTextEdit>(*window, "txtMessage");
    auto* rich = new QMimeData;  // the clipboard takes it over
    // The clipboard offers both forms, as a browser or word processor does, and the box has to
    // choose the plain one: neither tags nor styles may come along.
    rich->setHtml(QStringLiteral("<b>жирный</b> <i>текст</i>"));
    rich->setText(QStringLiteral("жирный текст"));
    QGuiApplication::clipboard()->setMimeData(rich);
    txtMessage->paste();
    EXPECT_EQ(txtMessage->toPlainText(), QStringLiteral("жирный текст"));
}

TEST_F(FrmVarnoTest, MessagesThatLookLikeMarkupShowAsTheirOwnCharacters) {
    // The s suffix makes a std::string that keeps its length; as a plain C string the text would
    // end at the NUL in the last line. In the panel that NUL appears as the visible symbol U+2400.
    WriteMessageFile(
        "<b>bold</b>\r\n<img src=\"file:///etc/passwd\">\r\n<a href=\"http://x\">link</a>\r\n"
        "&lt;\r\nnul\0here\r\n"s);
    auto window = LoadedWindow();
    auto* lblMessage = Find<QLabel>(*window, "lblMessage");
    auto* lblInfo = Find<QLabel>(*window, "lblInfo");
    // QLabel's text() gives back the string it was set to even when it draws it as rich text, so
    // the format has to be checked on its own.
    EXPECT_EQ(lblMessage->textFormat(), Qt::PlainText);
    EXPECT_EQ(lblInfo->textFormat(), Qt::PlainText);
    EXPECT_EQ(lblMessage->text(),
              QStringLiteral("<b>bold</b>\n<img src=\"file:///etc/passwd\">\n"
                             "<a href=\"http://x\">link</a>\n&lt;\nnul\u2400here\n"));
}

TEST_F(FrmVarnoTest, HintSlidesRightTurnsBackAndStopsForGood) {
    WriteMessageFile("x\r\n");
    auto window = LoadedWindow();
    auto* lblInfo = Find<TwipsLabel>(*window, "lblInfo");
    auto* timer2 = Find<QTimer>(*window, "Timer2");
    EXPECT_EQ(lblInfo->Left(), 120.0f);
    EXPECT_EQ(window->Hint().Direction(), 1) << "the Load turns the hint to the right";
    timer2->start();  // its ticks are driven by hand below, with no event loop between them

    // The hint moves 10 twips a tick: 120 + 369 * 10 = 3810, where it turns. At 15 twips a pixel
    // that is 254 pixels.
    for (int tick = 1; tick <= 369; ++tick) {
        Tick(*window, "Timer2");
    }
    EXPECT_EQ(lblInfo->Left(), 3810.0f);
    EXPECT_EQ(window->Hint().Direction(), -1);
    EXPECT_EQ(lblInfo->x(), 254);
    EXPECT_TRUE(timer2->isActive());

    // Another 81 ticks bring it back by 810 twips to 3000, where it still runs; the next tick
    // takes it to 2990 and stops it. The values are whole numbers that a float holds exactly, so
    // comparing for equality is sound.
    for (int tick = 370; tick <= 450; ++tick) {
        Tick(*window, "Timer2");
    }
    EXPECT_EQ(lblInfo->Left(), 3000.0f);
    EXPECT_TRUE(timer2->isActive());

    Tick(*window, "Timer2");
    EXPECT_EQ(lblInfo->Left(), 2990.0f);
    EXPECT_FALSE(timer2->isActive());
    EXPECT_EQ(timer2->interval(), 0);
    EXPECT_EQ(lblInfo->x(), 199);  // 199.33 pixels, drawn at the nearest whole one
    EXPECT_EQ(lblInfo->y(), 376);

    // An active timer with interval 0 fires on each round of the event loop, so even this short
    // wait would show a hint that had not stopped.
    QTest::qWait(100);
    EXPECT_EQ(lblInfo->Left(), 2990.0f);
}

TEST_F(FrmVarnoTest, TimersOfAShownWindowPollTheFileAndSlideTheHint) {
    WriteMessageFile("x\r\n");
    auto window = LoadedWindow();
    window->ShowCentred();
    // Written after the window is up, so the new line can reach the panel through the window's own
    // polling alone.
    WriteMessageFile("x\r\nnew line\r\n");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ShownPanel(*window) == QStringLiteral("x\nnew line\n"); }, 10000));
    auto* lblInfo = Find<TwipsLabel>(*window, "lblInfo");
    auto* timer2 = Find<QTimer>(*window, "Timer2");
    // The slide takes 451 ticks of 10 ms, about five seconds. The limit is far above that for slow
    // machines, and the wait ends as soon as the timer stops.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !timer2->isActive(); }, 60000));
    EXPECT_EQ(lblInfo->Left(), 2990.0f);
    EXPECT_TRUE(Find<QTimer>(*window, "Timer1")->isActive());
}

TEST_F(FrmVarnoTest, APostInOneWindowShowsInTheOtherAtItsNextPoll) {
    WriteMessageFile(NumberedLines(1, 12, "line "));
    // Both windows work on the same file, and the receiver is never shown; its timer is started by
    // hand further down.
    auto sender = LoadedWindow();
    auto receiver = LoadedWindow();
    sender->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sender.get()));
    const QString before = ShownPanel(*receiver);
    ASSERT_EQ(before.count(u'\n'), 10);

    Find<QPlainTextEdit>(*sender, "txtMessage")->setPlainText(QStringLiteral("hi"));
    ClickAt(*sender, {508, 372});
    EXPECT_EQ(ShownPanel(*receiver), before);

    Find<QTimer>(*receiver, "Timer1")->start();  // and ticked at once, before any tick of its own
    Tick(*receiver, "Timer1");
    EXPECT_EQ(ShownPanel(*receiver), before + u'\n');  // slot 11: the block's first, empty, line
    // The receiver does not jump to the bottom: its top stays at 2 while the count grows by the
    // block's six lines, from 12 to 18, so just one of them comes into view.
    EXPECT_EQ(receiver->Board().Top(), 2);
    EXPECT_EQ(receiver->Board().Count(), 18u);
}

}  // namespace
}  // namespace varno::testing
