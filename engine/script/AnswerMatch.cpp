/*
 * Compares a card's response with what a script item expects and puts the first difference into
 * words. AnswerMismatch splits the response into its data and its last two bytes, the status word,
 * checks the status word first through StatusMismatch and only then the data through DataMismatch,
 * each byte against a BytePattern's mask.
 */
#include "script/AnswerMatch.h"

#include <QStringList>
#include <algorithm>

#include "script/ScriptPrinter.h"

namespace qel::script {

namespace {

constexpr std::size_t kStatusLength = 2;

QString Alternatives(const std::vector<StatusPattern>& statuses) {
    // Three patterns 90 00, 61 XX and 6A 82 read "90 00, 61 XX or 6A 82"; a single one stands
    // alone.
    QStringList texts;
    for (const StatusPattern& status : statuses) texts << StatusText(status);
    if (texts.size() == 1) return texts.front();
    const QString last = texts.takeLast();
    return texts.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

std::optional<QString> StatusMismatch(const std::vector<StatusPattern>& statuses, uint8_t sw1,
                                      uint8_t sw2) {
    // One matching alternative is enough, and both of its bytes must match.
    const bool met = std::any_of(statuses.begin(), statuses.end(), [&](const StatusPattern& s) {
        return s.sw1.matches(sw1) && s.sw2.matches(sw2);
    });
    if (met) return std::nullopt;
    return QStringLiteral("expected %1, got %2 %3")
        .arg(Alternatives(statuses), ByteText(sw1), ByteText(sw2));
}

std::optional<QString> DataMismatch(const DataPattern& pattern, std::span<const uint8_t> data) {
    const auto byteAt = [](std::size_t index) {
        return QStringLiteral("data byte %1: ").arg(index + 1);
    };
    for (std::size_t i = 0; i < pattern.bytes.size(); ++i) {
        const BytePattern& expected = pattern.bytes[i];
        // Data shorter than the pattern fails at the first byte it lacks.
        if (i >= data.size()) {
            return byteAt(i) + QStringLiteral("expected %1, got the end of the data")
                                   .arg(PatternText(expected));
        }
        if (!expected.matches(data[i])) {
            return byteAt(i) + QStringLiteral("expected %1, got %2")
                                   .arg(PatternText(expected), ByteText(data[i]));
        }
    }
    // With a pattern of three bytes, no XX*, and five data bytes, data[3] is reported as data byte
    // 4.
    if (!pattern.anyTail && data.size() > pattern.bytes.size()) {
        const std::size_t i = pattern.bytes.size();
        return byteAt(i) +
               QStringLiteral("expected the end of the data, got %1").arg(ByteText(data[i]));
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> AnswerMismatch(const ScriptItem& item, std::span<const uint8_t> response) {
    // Such an item takes even a response too short for a status word.
    if (!item.statuses && !item.data) return std::nullopt;
    if (response.size() < kStatusLength) {
        return QStringLiteral("expected a status word, got %1")
            .arg(response.empty() ? QStringLiteral("nothing") : ByteText(response.front()));
    }
    // A response of 6 bytes has 4 data bytes; SW1 is at index 4, SW2 at 5.
    const std::size_t dataLength = response.size() - kStatusLength;
    if (item.statuses) {
        if (auto failure =
                StatusMismatch(*item.statuses, response[dataLength], response[dataLength + 1])) {
            return failure;
        }
    }
    if (item.data) return DataMismatch(*item.data, response.first(dataLength));
    return std::nullopt;
}

}  // namespace qel::script
