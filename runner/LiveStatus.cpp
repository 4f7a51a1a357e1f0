/*
 * Keeps one transient status line on a terminal stream. show stores the text and draws it.
 * printLine erases the line, writes a whole line, then redraws the stored text, so ordinary output
 * never lands on the status row. drawn_ records whether the line is on screen, so erase sends its
 * sequence only then, and text_ keeps the bytes for redraws. When the stream is no terminal or the
 * line is unwanted, on_ stays false and show does nothing, while printLine still writes.
 * LiveStatusText maps cycle states to the words shown.
 */
#include "LiveStatus.h"

#include <unistd.h>

#include "Output.h"

namespace qel {

LiveStatus::LiveStatus(std::FILE* stream, bool wanted)
    : stream_(stream), on_(wanted && isatty(fileno(stream)) == 1) {}

void LiveStatus::show(const QString& text) {
    if (!on_) return;
    // Encoded once in the local encoding, so every redraw after printLine reuses the same bytes.
    text_ = text.toLocal8Bit();
    draw();
}

bool LiveStatus::printLine(std::FILE* to, const QByteArray& line) {
    // Erasing first keeps the printed line from starting after the status text on the same row.
    erase();
    const bool written = WriteAll(to, line + '\n');
    // Redrawn only when some text was shown, so nothing reappears after clear().
    if (on_ && !text_.isEmpty()) draw();
    return written;
}

void LiveStatus::clear() {
    erase();
    // Emptying the text stops printLine from drawing the line again afterwards.
    text_.clear();
}

void LiveStatus::draw() {
    // Carriage return and erase-line: the terminal keeps one line for it however often
    // it changes.
    std::fprintf(stream_, "\r\033[K%s", text_.constData());
    std::fflush(stream_);
    drawn_ = true;
}

void LiveStatus::erase() {
    // Nothing drawn means nothing to erase, which keeps escape codes out of output when the line
    // is off.
    if (!drawn_) return;
    std::fputs("\r\033[K", stream_);
    std::fflush(stream_);
    drawn_ = false;
}

QString LiveStatusText(const CycleStatus& status, bool verdictSet) {
    switch (status.state) {
        case CycleState::None:
            return QString();
        case CycleState::Testing:
            return QStringLiteral("testing");
        case CycleState::CountingDown:
            if (verdictSet) return QStringLiteral("testing");
            return QStringLiteral("countdown %1 s").arg(status.seconds);
        case CycleState::WaitingForCard:
        case CycleState::DetectingCard:
            return QStringLiteral("waiting for a card");
        case CycleState::RemoveCard:
            return QStringLiteral("remove the card");
        case CycleState::ReaderNotSupported:
            return QStringLiteral("reader not supported");
        case CycleState::ReaderInUse:
            return QStringLiteral("reader in use by another tester");
        case CycleState::NoReaderFound:
            return QStringLiteral("no reader found");
        case CycleState::PowerUpFailed:
            return QStringLiteral("power-up failed, remove the card");
        case CycleState::ServiceLost:
            return QStringLiteral("PC/SC service lost, reconnecting");
        case CycleState::ResultNotSaved:
            return QStringLiteral("result not saved");
        case CycleState::ClosingWhenCardAnswers:
            return QStringLiteral("closing when the card answers");
        case CycleState::PinRefused:
            return QStringLiteral("PIN refused, take the card out");
        case CycleState::ServiceNotBack:
            return QStringLiteral("PC/SC service not running yet");
        case CycleState::AwaitingCardAnswer:
            return QStringLiteral("waiting for the card to answer");
    }
    // Reached only for a state value outside the enumerators handled above.
    return QString();
}

}  // namespace qel
