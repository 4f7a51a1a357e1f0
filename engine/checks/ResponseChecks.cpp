/*
 * Checks each exchange of a card against two rules. The status word must match one of the table's
 * accepted entries for its step, and a READ RECORD must return what this run's WRITE RECORD last
 * put in the same record. `written_` carries the written data from one call of `check` to the
 * next, so the result depends on the order in which exchanges arrive and on `reset` between cards.
 * A status failure returns before any record is remembered or compared.
 */
#include "checks/ResponseChecks.h"

#include <algorithm>

#include "checks/AtrFacts.h"
#include "results/CardTally.h"

namespace qel {

namespace {

constexpr uint8_t kInsVerify = 0x20;
constexpr uint8_t kInsWriteRecord = 0xD2;
constexpr uint8_t kInsReadRecord = 0xB2;
// P2's low three bits 100: the record is the one P1 numbers.
constexpr uint8_t kRecordInP1Mask = 0x07;
// With P2 04 the command addresses record number P1; P2 0C has the same low three bits and counts
// as well.
constexpr uint8_t kRecordInP1 = 0x04;
constexpr std::size_t kHeaderLength = 5;

constexpr AcceptedStatus kOk{0x9000, 0xFFFF};
// Compared under mask FF00, any 61 xx matches: 61 1A & FF00 = 6100.
constexpr AcceptedStatus kMoreData{0x6100, 0xFF00};

constexpr StatusExpectation kExpectations[] = {
    {"SelectPF", {kOk, kMoreData}},     {"SelectDF", {kOk, kMoreData}},
    {"SelectEF", {kOk, kMoreData}},     {"VerifyPin", {kOk, std::nullopt}},
    {"UpdateRec", {kOk, std::nullopt}}, {"WriteRec", {kOk, std::nullopt}},
    {"ReadRec", {kOk, std::nullopt}},
};

// Callers ensure at least two bytes. The word is the last two bytes, with SW1 as the high byte.
uint16_t StatusWord(std::span<const uint8_t> response) {
    const std::size_t n = response.size();
    return static_cast<uint16_t>(response[n - 2] << 8 | response[n - 1]);
}

QString Hex(uint16_t word) {
    return QStringLiteral("%1 %2")
        .arg(word >> 8, 2, 16, QLatin1Char('0'))
        .arg(word & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString AcceptedText(const AcceptedStatus& accepted) {
    const QString text = Hex(accepted.value);
    // A mask that ignores SW2 shows it as xx, so "61 00" becomes "61 xx".
    return (accepted.mask & 0xFF) == 0 ? text.left(3) + QStringLiteral("xx") : text;
}

bool RecordInP1(std::span<const uint8_t> command) {
    return command.size() >= 4 && (command[3] & kRecordInP1Mask) == kRecordInP1;
}

}  // namespace

std::span<const StatusExpectation> StatusExpectations() {
    return kExpectations;
}

QString ExpectedText(const StatusExpectation& expectation) {
    QStringList words;
    for (const auto& accepted : expectation.accepted) {
        if (accepted) words << AcceptedText(*accepted);
    }
    return words.join(QStringLiteral(" or "));
}

bool PinRefused(std::span<const uint8_t> command, std::span<const uint8_t> response) {
    if (command.size() < 2 || command[1] != kInsVerify || response.size() < 2) return false;
    const uint16_t word = StatusWord(response);
    // 63 Cx is matched on its top twelve bits, so any retry count x counts.
    return (word & 0xFFF0) == 0x63C0 || word == 0x6983 || word == 0x6984;
}

std::optional<CheckFailure> ResponseChecks::check(std::span<const uint8_t> command,
                                                  std::span<const uint8_t> response) {
    const QString step = CommandName(command);
    // A response without its status word is the transport's failure, not a check's.
    if (response.size() < 2) return std::nullopt;
    const uint16_t word = StatusWord(response);
    const auto* expectation =
        std::find_if(std::begin(kExpectations), std::end(kExpectations),
                     [&](const StatusExpectation& e) { return step == QLatin1String(e.step); });
    // A step absent from the table passes on any status word. For example, SelectDF answered 6A 82
    // matches neither 90 00 nor 61 xx, so it fails with "expected 90 00 or 61 xx".
    if (expectation != std::end(kExpectations) &&
        std::none_of(expectation->accepted.begin(), expectation->accepted.end(),
                     [word](const auto& accepted) {
                         return accepted && (word & accepted->mask) == accepted->value;
                     })) {
        return CheckFailure{QStringLiteral("status ") + Hex(word), step,
                            QStringLiteral("Check failed: expected ") + ExpectedText(*expectation)};
    }
    // Only commands whose P2 addresses a record by P1 take part in the read-back comparison.
    if (command.size() < 4 || !RecordInP1(command)) return std::nullopt;
    const uint8_t record = command[2];
    if (command[1] == kInsWriteRecord && command.size() > kHeaderLength) {
        // Lc is bounded by the data actually present, so a command claiming more bytes than it
        // carries stores only those it has.
        const std::size_t length =
            std::min<std::size_t>(command[4], command.size() - kHeaderLength);
        const auto data = command.subspan(kHeaderLength, length);
        // A later write to the same record replaces the earlier data.
        written_[record].assign(data.begin(), data.end());
        return std::nullopt;
    }
    if (command[1] != kInsReadRecord) return std::nullopt;
    const auto written = written_.find(record);
    if (written == written_.end()) return std::nullopt;  // nothing of this run to compare
    // This is the response without its status word. std::equal with both ranges also requires the
    // same length, so a shorter or longer read-back fails.
    const auto data = response.first(response.size() - 2);
    if (std::equal(data.begin(), data.end(), written->second.begin(), written->second.end())) {
        return std::nullopt;
    }
    return CheckFailure{QStringLiteral("read-back record %1").arg(record), step,
                        QStringLiteral("Check failed: record %1 reads back other data than "
                                       "was written")
                            .arg(record)};
}

std::optional<CheckFailure> CheckAtr(std::span<const uint8_t> atr) {
    const AtrFacts facts = ReadAtr(atr);
    if (facts.wellFormed()) return std::nullopt;
    const QString check = QString::fromStdString(facts.failure);
    // An ATR failure is reported at the power-up step, with the rule's own name as the check.
    return CheckFailure{check, QStringLiteral("InitReader"),
                        QStringLiteral("Check failed: ") + check};
}

}  // namespace qel
