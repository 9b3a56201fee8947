// The text typed into the message box, as the characters that were typed.
#include "typed_text.h"

namespace varno {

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
