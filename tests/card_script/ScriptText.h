#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <string>
#include <variant>

#include "script/AnswerMatch.h"
#include "script/ScriptParser.h"
#include "script/ScriptPrinter.h"

namespace qel::script::test {

// The script as its printer writes it, or "LINE:COLUMN: MESSAGE" when it does not read.
inline std::string ReadBack(const QByteArray& text) {
    const auto parsed = ParseCardScript(text);
    if (const auto* error = std::get_if<ScriptError>(&parsed)) {
        return QStringLiteral("%1:%2: %3")
            .arg(error->line)
            .arg(error->column)
            .arg(error->message)
            .toStdString();
    }
    return PrintCardScript(std::get<CardScript>(parsed)).toStdString();
}

// The one item of a script that must read.
inline ScriptItem OnlyItem(const QByteArray& text) {
    const auto parsed = ParseCardScript(text);
    EXPECT_TRUE(std::holds_alternative<CardScript>(parsed)) << ReadBack(text);
    if (!std::holds_alternative<CardScript>(parsed)) return {};
    const CardScript& script = std::get<CardScript>(parsed);
    EXPECT_EQ(script.once.size(), 1u);
    return script.once.empty() ? ScriptItem{} : script.once.front();
}

// What the check says of a response given in hex (data, then SW1 SW2); empty when it passes.
inline std::string Mismatch(const ScriptItem& item, const QByteArray& responseHex) {
    const QByteArray response = QByteArray::fromHex(responseHex);
    const auto failure =
        AnswerMismatch(item, std::span(reinterpret_cast<const uint8_t*>(response.constData()),
                                       static_cast<std::size_t>(response.size())));
    return failure.value_or(QString()).toStdString();
}

}  // namespace qel::script::test
