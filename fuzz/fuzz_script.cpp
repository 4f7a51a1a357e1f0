// What the command scripts' reader makes of any bytes. The input up to a byte 0x1E is the
// script's text, the rest a card's response. A script that reads prints to a text that
// reads to the same items; one that does not read is refused at a line and column within
// the file. Every command reads as the run will send it: 4 to 261 bytes once the PIN is in.
// A response made of what an item expects (X read as 0) meets it, and any response is
// either met or refused with words.
#include <QByteArray>
#include <QList>
#include <cstdint>
#include <span>
#include <variant>

#include "FuzzInput.h"
#include "script/AnswerMatch.h"
#include "script/ScriptParser.h"
#include "script/ScriptPrinter.h"

namespace {

using qel::script::CardScript;
using qel::script::ScriptError;
using qel::script::ScriptItem;

// The file's lines as the reader counts them: after a byte order mark, split at LF, a CR
// before it left out.
QList<QByteArray> Lines(QByteArray text) {
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    QList<QByteArray> lines = text.split('\n');
    if (lines.size() > 1 && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) line.chop(1);
    }
    return lines;
}

void CheckError(const ScriptError& error, const QByteArray& text) {
    const QList<QByteArray> lines = Lines(text);
    QEL_FUZZ_FAIL_IF(error.line < 1 || error.line > std::max<qsizetype>(lines.size(), 1));
    const qsizetype length = error.line <= lines.size() ? lines[error.line - 1].size() : 0;
    QEL_FUZZ_FAIL_IF(error.column < 1 || error.column > length + 1);
    QEL_FUZZ_FAIL_IF(!error.message.startsWith(QStringLiteral("expected ")));
}

std::vector<uint8_t> ExpectedResponse(const ScriptItem& item) {
    std::vector<uint8_t> response;
    if (item.data) {
        for (const auto& byte : item.data->bytes) response.push_back(byte.value);
    }
    const auto status = item.statuses ? item.statuses->front() : qel::script::StatusPattern{};
    response.push_back(status.sw1.value);
    response.push_back(status.sw2.value);
    return response;
}

void CheckItem(const ScriptItem& item, std::span<const uint8_t> response) {
    if (item.kind != ScriptItem::Kind::Command) return;
    const std::string pin(qel::script::kPinLength, '0');
    const std::size_t length = item.commandBytes(pin).size();
    QEL_FUZZ_FAIL_IF(length != item.commandLength());
    QEL_FUZZ_FAIL_IF(length < qel::script::kShortestCommand ||
                     length > qel::script::kLongestCommand);
    QEL_FUZZ_FAIL_IF(item.statuses && item.statuses->empty());
    QEL_FUZZ_FAIL_IF(qel::script::AnswerMismatch(item, ExpectedResponse(item)).has_value());
    const auto failure = qel::script::AnswerMismatch(item, response);
    QEL_FUZZ_FAIL_IF(failure && failure->isEmpty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = input.indexOf('\x1e');
    const QByteArray text = split < 0 ? input : input.left(split);
    const QByteArray responseBytes = split < 0 ? QByteArray() : input.mid(split + 1);
    const std::span response(reinterpret_cast<const uint8_t*>(responseBytes.constData()),
                             static_cast<std::size_t>(responseBytes.size()));

    const auto parsed = qel::script::ParseCardScript(text);
    if (const auto* error = std::get_if<ScriptError>(&parsed)) {
        CheckError(*error, text);
        return 0;
    }
    const CardScript& script = std::get<CardScript>(parsed);
    for (const ScriptItem& item : script.once) CheckItem(item, response);
    for (const ScriptItem& item : script.body) CheckItem(item, response);

    const QString printed = qel::script::PrintCardScript(script);
    const auto again = qel::script::ParseCardScript(printed.toUtf8());
    QEL_FUZZ_FAIL_IF(!std::holds_alternative<CardScript>(again));
    QEL_FUZZ_FAIL_IF(!std::get<CardScript>(again).sameAs(script));
    QEL_FUZZ_FAIL_IF(qel::script::PrintCardScript(std::get<CardScript>(again)) != printed);
    return 0;
}
