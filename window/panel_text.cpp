// The panel's text as the label shows it: one row per slot, and nothing the label could act on.
#include "panel_text.h"

namespace varno {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// C0 controls get their symbol from the Control Pictures block (NUL as U+2400 and so on).
QChar Visible(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x20) {
        return QChar(static_cast<char16_t>(0x2400 + u));
    }
    if (u == 0x7F) {
        return QChar(u'\u2421');
    }
    if ((u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029) {
        return QChar(kReplacement);
    }
    return c;
}

}  // namespace

QString PanelText(std::string_view strView) {
    const QString decoded =
        QString::fromUtf8(strView.data(), static_cast<qsizetype>(strView.size()));
    QString shown;
    shown.reserve(decoded.size());
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        if (decoded[i] == u'\r' && i + 1 < decoded.size() && decoded[i + 1] == u'\n') {
            shown += u'\n';
            ++i;
        } else {
            shown += Visible(decoded[i]);
        }
    }
    return shown;
}

}  // namespace varno
