// What a screen reader finds in the window: hotspots it can press as buttons, and named
// controls whose text stays readable. None of it is drawn, so the window looks as before.
#pragma once

#include <QString>
#include <QWidget>

#include "twips_label.h"

namespace varno {

// A label with an accessible name of its own whose shown text a screen reader can still read:
// for a plain QLabel, Qt's accessibility puts the name in place of the text.
class NamedLabel : public TwipsLabel {
    Q_OBJECT
public:
    using TwipsLabel::TwipsLabel;
};

// Teaches Qt's accessibility the window's own kinds of control; once per program is enough,
// and later calls do nothing.
void InstallAccessibility();

// Shows `text` in `label` and tells a screen reader that the shown text changed: for a label
// with a name of its own, a new text is no new name, so Qt itself says nothing.
void SetTextAndTell(QLabel* label, const QString& text);

// The name and the description that a screen reader gives for `control`.
void Describe(QWidget* control, const QString& name, const QString& description);

}  // namespace varno
