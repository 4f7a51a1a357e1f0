/*
 * Walks the text one UTF-16 unit at a time, doubling each backslash and writing each C0, DEL or C1
 * unit as two upper-case hex digits after \x, as in \x1B.
 */
#include "TerminalText.h"

namespace qel::report {

QString TerminalSafe(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\') {
            safe += QStringLiteral("\\\\");
        } else if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            safe +=
                QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, u'0');
        } else {
            safe += c;
        }
    }
    return safe;
}

}  // namespace qel::report
