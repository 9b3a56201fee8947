// A program directory of its own for each test, with the message file as raw bytes.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <string>

#include "frm_varno.h"

namespace varno::testing {

class WindowTest : public ::testing::Test {
protected:
    void WriteMessageFile(const std::string& bytes);
    std::string MessageFileBytes() const;

    // A window on this test's directory after its Load; the test fails if the Load did.
    std::unique_ptr<frmVarno> LoadedWindow();

    template <typename Control>
    static Control* Find(frmVarno& window, const char* name) {
        auto* control = window.findChild<Control*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    static QString ShownPanel(frmVarno& window) {
        return Find<QLabel>(window, "lblMessage")->text();
    }

    // A press and release of the left button at `point` of the window, found by the window
    // itself as a real click would be, and the file work it started finished.
    static void ClickAt(frmVarno& window, QPoint point);

    // One tick of the window's running timer `name` at once, as its interval's end would
    // give it: what the window bound to the timer runs, file work included, before this returns.
    static void Tick(frmVarno& window, const char* name);

    // Runs the event loop until the file work the window started has come back and been shown.
    static void Settle(frmVarno& window);

    QTemporaryDir directory_;
};

}  // namespace varno::testing
