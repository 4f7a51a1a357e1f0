#include "LiveStatus.h"

#include <unistd.h>

#include <QRegularExpression>

#include "Output.h"

namespace qel {

LiveStatus::LiveStatus(std::FILE* stream) : stream_(stream), on_(isatty(fileno(stream)) == 1) {}

void LiveStatus::show(const QString& text) {
    if (!on_) return;
    text_ = text.toLocal8Bit();
    draw();
}

bool LiveStatus::printLine(std::FILE* to, const QByteArray& line) {
    erase();
    const bool written = WriteAll(to, line + '\n');
    if (on_ && !text_.isEmpty()) draw();
    return written;
}

void LiveStatus::clear() {
    erase();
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
    if (!drawn_) return;
    std::fputs("\r\033[K", stream_);
    std::fflush(stream_);
    drawn_ = false;
}

QString LiveStatusText(const QString& engineStatus, bool verdictSet) {
    static const QRegularExpression countdown(QStringLiteral("^(-?\\d+) Sec$"));
    if (const auto match = countdown.match(engineStatus); match.hasMatch()) {
        if (verdictSet) return QStringLiteral("testing");
        return QStringLiteral("countdown %1 s").arg(match.captured(1));
    }
    if (engineStatus == QStringLiteral("Card is not exist. Insert card please !!!") ||
        engineStatus == QStringLiteral("Detecting Card .......")) {
        return QStringLiteral("waiting for a card");
    }
    if (engineStatus == QStringLiteral("Remove the card please !!!")) {
        return QStringLiteral("remove the card");
    }
    return engineStatus;
}

}  // namespace qel
