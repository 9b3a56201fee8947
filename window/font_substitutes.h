// The faces this system draws in place of the Windows faces that the form names.
#pragma once

namespace varno {

// For the whole program, before its first widget: Qt's font matching reads the table of
// substitutes as it picks each widget's face.
void SubstituteFonts();

}  // namespace varno
