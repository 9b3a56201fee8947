// What a screen reader finds in the window: every control by its Russian name, hotspots that
// it can press with the effect of a click, and a panel whose messages it can read.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTimer>

#include "numbered_lines.h"
#include "window_fixture.h"

namespace varno::testing {
namespace {

// Finds the control by its object name, since its accessible name is what the tests check. A
// missing control is recorded as a failure and comes back as null, so callers assert the result
// before they use it; an ASSERT cannot stand here, because it returns no value.
QAccessibleInterface* AccessibleOf(frmVarno& window, const char* name) {
    auto* control = window.findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control == nullptr ? nullptr : QAccessible::queryAccessibleInterface(control);
}

// Presses a control the way a screen reader does, through its accessible press action.
void Press(frmVarno& window, const char* name) {
    QAccessibleInterface* control = AccessibleOf(window, name);
    // A failed assertion leaves this function but not the test that called it, which goes on to
    // its next step.
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->actionInterface(), nullptr) << name;
    control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

class AccessibilityTest : public WindowTest {};

TEST_F(AccessibilityTest, EveryControlHasARussianNameAndDescription) {
    WriteMessageFile("x\r\n");
    auto window = LoadedWindow();
    const struct {
        const char* control;
        QAccessible::Role role;
        const char* name;
        const char* description;
    } cases[] = {
        {"imgAddMessage", QAccessible::Button, "Отправить сообщение",
         "Добавляет набранный текст в конец файла сообщений"},
        {"imgUp", QAccessible::Button, "Прокрутить вверх",
         "Показывает сообщения на одну строку выше"},
        {"imgDown", QAccessible::Button, "Прокрутить вниз",
         "Показывает сообщения на одну строку ниже"},
        {"imgClose", QAccessible::Button, "Закрыть программу", "Сразу завершает программу"},
        {"lblMessage", QAccessible::StaticText, "Сообщения", "Одиннадцать строк файла сообщений"},
        {"txtMessage", QAccessible::EditableText, "Текст сообщения",
         "Наберите здесь сообщение и нажмите «Отправить сообщение»"},
    };
    // A wrong role or text is reported with the control's name and the loop goes on; a missing
    // interface ends the test, since the checks after it would read through null.
    for (const auto& c : cases) {
        QAccessibleInterface* control = AccessibleOf(*window, c.control);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->role(), c.role) << c.control;
        EXPECT_EQ(control->text(QAccessible::Name), QString::fromUtf8(c.name)) << c.control;
        EXPECT_EQ(control->text(QAccessible::Description), QString::fromUtf8(c.description))
            << c.control;
    }
}

TEST_F(AccessibilityTest, PressingAHotspotDoesWhatItsClickDoes) {
    WriteMessageFile(NumberedLines(1, 25, "line "));
    auto window = LoadedWindow();
    const QString bottom = ShownPanel(*window);
    Press(*window, "imgUp");
    EXPECT_TRUE(ShownPanel(*window).startsWith(QStringLiteral("line 15\n")))
        << ShownPanel(*window).toStdString();
    Press(*window, "imgDown");
    EXPECT_EQ(ShownPanel(*window), bottom);

    auto* txtMessage = Find<QPlainTextEdit>(*window, "txtMessage");
    txtMessage->setPlainText(QStringLiteral("Привет"));
    Press(*window, "imgAddMessage");
    Settle(*window);
    // The file holds Windows-1251, so the six letters typed become six bytes, framed by empty
    // lines and the ___ mark.
    EXPECT_EQ(MessageFileBytes(), NumberedLines(1, 25, "line ") +
                                      "\r\n\r\n___\r\n\r\n\xCF\xF0\xE8\xE2\xE5\xF2\r\n\r\n");
    EXPECT_TRUE(txtMessage->toPlainText().isEmpty());

    // The press waits for the event loop, because an exit asked for before exec() runs is lost. If
    // the press ends nothing, the second timer ends the loop with -1, and the test fails instead
    // of hanging. Both timers have the window as context, so neither fires once it is gone.
    QTimer::singleShot(0, window.get(), [&] { Press(*window, "imgClose"); });
    QTimer::singleShot(300, window.get(), [] { QCoreApplication::exit(-1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

// The panel's name must not hide the messages it shows, nor keep the ones it showed before.
TEST_F(AccessibilityTest, PanelKeepsItsMessagesReadableUnderItsName) {
    WriteMessageFile("one\r\ntwo\r\n");
    auto window = LoadedWindow();
    QAccessibleInterface* panel = AccessibleOf(*window, "lblMessage");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text(QAccessible::Value), QStringLiteral("one\ntwo\n"));
    QAccessibleTextInterface* text = panel->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("one\ntwo\n"));
    int start = 0;
    int end = 0;
    // Offset 5 is the w of "two": "one" and its break take offsets 0 to 3, so the line starts at
    // 4, and its text includes its own break.
    EXPECT_EQ(text->textAtOffset(5, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("two\n"));
    EXPECT_EQ(start, 4);

    WriteMessageFile("one\r\ntwo\r\nthree\r\n");
    Find<QTimer>(*window, "Timer1")->start();  // and ticked at once, before any tick of its own
    Tick(*window, "Timer1");
    // Read through the interface taken before the file changed: a screen reader that keeps it must
    // get the new text without asking for the control again.
    EXPECT_EQ(panel->text(QAccessible::Value), QStringLiteral("one\ntwo\nthree\n"));
}

}  // namespace
}  // namespace varno::testing
