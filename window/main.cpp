// varno: the office chat window over the shared message file beside the program.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "display.h"
#include "frm_varno.h"
#include "program_directory.h"

int main(int argc, char** argv) {
    if (const auto missing = varno::MissingDisplay()) {
        std::fprintf(stderr, "%s\n", missing->c_str());
        return 2;
    }
    QApplication app(argc, argv);
    varno::frmVarno frm(varno::ProgramDirectory());
    if (const auto failure = frm.Form_Load()) {
        QMessageBox::critical(nullptr, QStringLiteral("varno"), QString::fromStdString(*failure));
        return 1;
    }
    frm.ShowCentred();
    return app.exec();
}
