#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <span>

#include "script/CardScript.h"

namespace qel::script {

// Whether a card's response (its data, then SW1 SW2) is what the command's item expects.
// Nothing when it is; otherwise the first failure in words, the status word before the
// data: "expected 90 00, got 6A 82", "expected 90 00 or 61 XX, got 6A 82",
// "data byte 5: expected 84, got 85" (data bytes count from 1),
// "data byte 5: expected 84, got the end of the data",
// "data byte 12: expected the end of the data, got 3F"; a response without its two status
// bytes: "expected a status word, got 90". An item without expectations takes any response.
std::optional<QString> AnswerMismatch(const ScriptItem& item, std::span<const uint8_t> response);

}  // namespace qel::script
