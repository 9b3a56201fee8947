// The text typed into the message box, as the characters that were typed.
#pragma once

#include <QTextDocument>
#include <string>

namespace varno {

// UTF-8, each line break typed (Return, Shift+Return) as LF.
std::string TypedText(const QTextDocument& box);

}  // namespace varno
