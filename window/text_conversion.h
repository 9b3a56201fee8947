// Text between the core, which holds UTF-8, and Qt's widgets: the panel's rows going in, the
// typed message coming out.
#pragma once

#include <QString>
#include <string>
#include <string_view>

class QTextDocument;

namespace varno {

QString FromUtf8(std::string_view utf8);

// What the panel's label is given for `strView`, which holds each slot's line followed by
// CR LF: one row per slot, control characters from the file turned into visible symbols, so
// that a NUL or a stray break cannot cut or shift a row.
QString PanelText(std::string_view strView);

// The text typed into the message box as UTF-8, each line break typed (Return, Shift+Return)
// as LF.
std::string TypedText(const QTextDocument& box);

}  // namespace varno
