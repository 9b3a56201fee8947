// varno: the office chat window over the shared message file beside the program.
#include <QApplication>
#include <QMessageBox>
#include <csignal>
#include <cstdio>

#include "display.h"
#include "font_substitutes.h"
#include "frm_varno.h"
#include "program_end.h"
#include "qt_translation.h"
#include "resident_code.h"
#include "system/program_directory.h"
#include "varno_version.h"

// An admin tells which build is deployed by `strings varno | grep 'varno version'`; nothing
// reads it, so it is marked to be kept.
[[gnu::used]] static constexpr char kVersionMark[] = "varno version " VARNO_VERSION;

int main(int argc, char** argv) {
    // A post that meets a limit on the file's size (a ulimit, or the largest file the file
    // system holds) is to be told as a failed write, with the block taken back; the system's
    // default for the signal that the limit sends is to end the program on the spot.
    std::signal(SIGXFSZ, SIG_IGN);
    varno::KeepCodeResident();
    if (const auto missing = varno::MissingDisplay()) {
        std::fprintf(stderr, "%s\n", missing->c_str());
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(VARNO_VERSION));
    varno::InstallQtTranslation(app);
    varno::SubstituteFonts();
    varno::frmVarno frm(varno::ProgramDirectory());
    if (const auto failure = frm.Form_Load()) {
        QMessageBox::critical(nullptr, QStringLiteral("varno"), QString::fromStdString(*failure));
        return 1;
    }
    frm.ShowCentred();
    varno::form::EndProgram(QApplication::exec());
}
