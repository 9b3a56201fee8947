// Qt's own texts (the text box's context menu, the message box's button) in Russian, as the
// rest of the window is: Qt's Russian translation, installed on the application.
#pragma once

class QCoreApplication;
class QTranslator;

namespace varno {

// Installs Qt's Russian translation from the system (Debian's qt6-translations-l10n). Where it
// is not installed, Qt keeps its built-in English texts and nullptr comes back; otherwise the
// translator, which the application owns.
QTranslator* InstallQtTranslation(QCoreApplication& app);

}  // namespace varno
