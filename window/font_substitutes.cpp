// The faces this system draws in place of the Windows faces that the form names.
#include "font_substitutes.h"

#include <QFont>

namespace varno {

void SubstituteFonts() {
    // Arial is the labels' face on Windows; Liberation Sans is its twin in every metric. Where
    // the classic face is missing, DejaVu Sans carries the Cyrillic letters.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"));
    QFont::insertSubstitution(QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"));
}

}  // namespace varno
