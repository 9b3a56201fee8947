// The panel's text as the label shows it: one row per slot, and nothing the label could act on.
#include "panel_text.h"

#include "shown_text.h"

namespace varno {

QString PanelText(std::string_view strView) {
    const QString decoded =
        QString::fromUtf8(strView.data(), static_cast<qsizetype>(strView.size()));
    const std::u16string shown =
        form::ShownRows(std::u16string_view(reinterpret_cast<const char16_t*>(decoded.utf16()),
                                            static_cast<std::size_t>(decoded.size())));
    return QString::fromUtf16(shown.data(), static_cast<qsizetype>(shown.size()));
}

}  // namespace varno
