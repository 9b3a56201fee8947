// Text between the core, which holds UTF-8, and Qt's widgets: the panel's rows going in, the
// typed message coming out.
#include "text_conversion.h"

#include <QTextDocument>

#include "shown_text.h"

namespace varno {

QString FromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString PanelText(std::string_view strView) {
    const QString decoded = FromUtf8(strView);
    const std::u16string shown =
        form::ShownRows(std::u16string_view(reinterpret_cast<const char16_t*>(decoded.utf16()),
                                            static_cast<std::size_t>(decoded.size())));
    return QString::fromUtf16(shown.data(), static_cast<qsizetype>(shown.size()));
}

std::string TypedText(const QTextDocument& box) {
    // The raw text, not the plain text: that one turns a no-break space into an ordinary
    // space, and Windows-1251 has a no-break space of its own. The breaks between paragraphs,
    // lines and frames become LF here, as the plain text has them.
    QString text = box.toRawText();
    for (QChar& c : text) {
        switch (c.unicode()) {
            case QChar::ParagraphSeparator:
            case QChar::LineSeparator:
            case 0xFDD0:  // the start and the end of a frame
            case 0xFDD1:
                c = u'\n';
                break;
            default:
                break;
        }
    }
    return text.toStdString();
}

}  // namespace varno
