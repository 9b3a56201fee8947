// A program directory of its own for each test, with the message file as raw bytes.
#include "window_fixture.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimerEvent>
#include <fstream>
#include <iterator>

namespace varno::testing {

void WindowTest::WriteMessageFile(const std::string& bytes) {
    std::ofstream file(directory_.filePath(QStringLiteral("Message.txt")).toStdString(),
                       std::ios::binary | std::ios::trunc);
    file << bytes;
}

std::string WindowTest::MessageFileBytes() const {
    std::ifstream file(directory_.filePath(QStringLiteral("Message.txt")).toStdString(),
                       std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::unique_ptr<frmVarno> WindowTest::LoadedWindow() {
    auto window = std::make_unique<frmVarno>(directory_.path().toStdString());
    const std::optional<std::string> failure = window->Form_Load();
    EXPECT_FALSE(failure.has_value()) << failure.value_or("");
    return window;
}

void WindowTest::ClickAt(frmVarno& window, QPoint point) {
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, point);
    Settle(window);
}

void WindowTest::Tick(frmVarno& window, const char* name) {
    auto* timer = Find<QTimer>(window, name);
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->isActive()) << name << " is not running";
    QTimerEvent tick(timer->timerId());
    QCoreApplication::sendEvent(timer, &tick);
    Settle(window);
}

void WindowTest::Settle(frmVarno& window) {
    // Generous: a loaded machine may take long over a local file, and a wait that ends early
    // only fails the check that follows it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.Board().Idle(); }, 30000));
}

}  // namespace varno::testing
