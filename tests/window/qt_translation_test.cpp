// Qt's own texts in the window are Russian where the system has Qt's Russian translation.
#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTranslator>
#include <algorithm>
#include <memory>

#include "qt_translation.h"
#include "window_fixture.h"

namespace varno::testing {
namespace {

// Both ends of the range count, so U+0416 passes, while Latin letters, digits and "&" do not.
bool IsCyrillic(QChar c) {
    return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF;
}

class QtTranslationTest : public WindowTest {};

TEST_F(QtTranslationTest, TextBoxContextMenuIsRussianWhereTheTranslationIsInstalled) {
    const QString catalogue =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ru.qm");
    // Checked before installing, so that a null translator below means a failure and not merely an
    // absent catalogue.
    if (!QFile::exists(catalogue)) {
        GTEST_SKIP() << "Qt's Russian texts are not installed (qt6-translations-l10n): "
                     << catalogue.toStdString();
    }
    // Installed before the menu is made, since the menu's texts are translated as it is created.
    QTranslator* translator = InstallQtTranslation(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr) << catalogue.toStdString();

    WriteMessageFile("hello\r\n");
    auto window = LoadedWindow();
    // The caller owns the returned menu; declared after the window, it is destroyed before the
    // text box its actions work on.
    const std::unique_ptr<QMenu> menu(
        Find<QPlainTextEdit>(*window, "txtMessage")->createStandardContextMenu());
    ASSERT_FALSE(menu->actions().isEmpty());
    const QString first = menu->actions().first()->text();
    // One Cyrillic letter is enough, as the text may also hold a mnemonic's "&" or a shortcut in
    // Latin letters.
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), IsCyrillic)) << first.toStdString();

    // The other tests see Qt as they always do.
    QCoreApplication::removeTranslator(translator);
    // Removing a translator only uninstalls it; the object still has to be freed.
    delete translator;
}

}  // namespace
}  // namespace varno::testing
