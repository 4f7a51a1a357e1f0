/*
 * Turns parsed card script items back into script text. Each byte pattern prints as two upper-case
 * hex digits, with X for a nibble whose mask is zero. A command item joins an optional PSE, its
 * bytes or the PIN placeholder, its statuses in parentheses and its data in brackets.
 */
#include "script/ScriptPrinter.h"

#include <QStringList>

namespace qel::script {

namespace {

QChar NibbleText(uint8_t value, uint8_t mask) {
    // Only a mask of zero gives X; a partly set mask still prints the value's digit.
    if (mask == 0) return QLatin1Char('X');
    return QLatin1Char("0123456789ABCDEF"[value & 0x0F]);
}

}  // namespace

QString PatternText(const BytePattern& pattern) {
    // The high nibbles are shifted down; the low nibble is cut by the & 0x0F here and in
    // NibbleText. Value 0x6A with mask 0xF0 gives "6X".
    const auto high = static_cast<uint8_t>(pattern.value >> 4);
    const auto highMask = static_cast<uint8_t>(pattern.mask >> 4);
    return QString{NibbleText(high, highMask)} +
           NibbleText(pattern.value, static_cast<uint8_t>(pattern.mask & 0x0F));
}

QString StatusText(const StatusPattern& status) {
    return PatternText(status.sw1) + QLatin1Char(' ') + PatternText(status.sw2);
}

QString ByteText(uint8_t byte) {
    // A full mask prints both digits, so 0x6A gives "6A".
    return PatternText(BytePattern{byte, 0xFF});
}

QString PrintItem(const ScriptItem& item) {
    switch (item.kind) {
        case ScriptItem::Kind::WarmReset:
            return QStringLiteral("reset");
        case ScriptItem::Kind::ColdReset:
            return QStringLiteral("reset cold");
        case ScriptItem::Kind::Command:
            break;
    }
    QStringList words;
    if (item.pse) words << QStringLiteral("PSE");
    for (const CommandPart& part : item.command) {
        words << (part.pin ? QStringLiteral("${PIN}") : ByteText(part.byte));
    }
    if (item.statuses) {
        QStringList statuses;
        for (const StatusPattern& status : *item.statuses) statuses << StatusText(status);
        words << QLatin1Char('(') + statuses.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    if (item.data) {
        QStringList bytes;
        for (const BytePattern& byte : item.data->bytes) bytes << PatternText(byte);
        // An open tail follows the listed bytes as "XX*".
        if (item.data->anyTail) bytes << QStringLiteral("XX*");
        words << QLatin1Char('[') + bytes.join(QLatin1Char(' ')) + QLatin1Char(']');
    }
    return words.join(QLatin1Char(' '));
}

QString PrintCardScript(const CardScript& script) {
    QString text;
    for (const ScriptItem& item : script.once) text += PrintItem(item) + QLatin1Char('\n');
    // LOOP and the body are written only when the script has a loop.
    if (script.hasLoop()) {
        text += QStringLiteral("LOOP\n");
        for (const ScriptItem& item : script.body) text += PrintItem(item) + QLatin1Char('\n');
    }
    return text;
}

}  // namespace qel::script
