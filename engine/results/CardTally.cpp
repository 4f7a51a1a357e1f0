/*
 * Turns a card's exchanges into counts for its outcome. recordExchange raises the command count
 * and the time histogram, and a failing Return code becomes the first failure under the command's
 * step name. fill copies the totals and the summed-up times into a CardOutcome. Only the first
 * failure is kept until reset, so later ones change nothing.
 */
#include "results/CardTally.h"

#include "results/ReturnCodeText.h"

namespace qel {

QString CommandName(std::span<const uint8_t> command) {
    // The step names need INS, P1 and P2: Select tells its kind by P1, the record commands by P2.
    // Shorter or unknown commands fall through to their hex head.
    if (command.size() >= 4) {
        const uint8_t ins = command[1];
        const uint8_t p1 = command[2];
        const uint8_t p2 = command[3];
        if (ins == 0xA4 && p1 == 0x03) return QStringLiteral("SelectPF");
        if (ins == 0xA4 && p1 == 0x01) return QStringLiteral("SelectDF");
        if (ins == 0xA4 && p1 == 0x02) return QStringLiteral("SelectEF");
        if (ins == 0xA4 && p1 == 0x04) return QStringLiteral("SelectPSE");
        if (ins == 0x20) return QStringLiteral("VerifyPin");
        if (ins == 0xD2 && p2 == 0x04) return QStringLiteral("UpdateRec");
        if (ins == 0xD2 && p2 == 0x05) return QStringLiteral("WriteRec");
        if (ins == 0xB2) return QStringLiteral("ReadRec");
    }
    // Takes at most four bytes, so a three-byte command shows as three hex pairs and an empty one
    // as an empty name.
    const QByteArray head(reinterpret_cast<const char*>(command.data()),
                          static_cast<qsizetype>(std::min<std::size_t>(command.size(), 4)));
    return QString::fromLatin1(head.toHex(' ').toUpper());
}

void CardTally::recordExchange(std::span<const uint8_t> command, std::span<const uint8_t> response,
                               int32_t returnCode, int64_t elapsedMicros) {
    ++commandsSent_;
    // Failed exchanges count their time too, so they also weigh in the median and the maximum.
    ++exchangeMicros_[elapsedMicros];
    if (returnCode != XBR_SUCCESS) {
        recordFailure(CommandName(command), returnCode);
        return;
    }
    // A failed exchange has no status word; a good one always ends with its two bytes.
    if (response.size() >= 2 &&
        (response[response.size() - 2] != 0x90 || response[response.size() - 1] != 0x00)) {
        ++responsesNot9000_;
    }
}

void CardTally::recordFailure(const QString& step, int32_t returnCode) {
    recordFailure(step, QString::fromLatin1(ReturnCodeText(returnCode)));
}

void CardTally::recordFailure(const QString& step, const QString& failure) {
    if (!firstFailure_.isEmpty()) return;
    firstFailure_ = failure;
    failedCommand_ = step;
}

void CardTally::fill(CardOutcome& card) const {
    card.commandsSent = commandsSent_;
    card.responsesNot9000 = responsesNot9000_;
    card.firstFailure = firstFailure_;
    card.failedCommand = failedCommand_;
    card.commandTimes = SumUpCommandTimes(exchangeMicros_);
}

}  // namespace qel
