/*
 * Turns an item's command parts into the bytes it sends, each PIN place into the PIN's digits, and
 * compares items and whole scripts while leaving their line numbers out.
 */
#include "script/CardScript.h"

#include <algorithm>

namespace qel::script {

std::vector<uint8_t> ScriptItem::commandBytes(std::span<const char> pin) const {
    std::vector<uint8_t> bytes;
    bytes.reserve(commandLength());
    for (const CommandPart& part : command) {
        if (!part.pin) {
            bytes.push_back(part.byte);
            continue;
        }
        for (const char digit : pin) bytes.push_back(static_cast<uint8_t>(digit));
    }
    return bytes;
}

std::size_t ScriptItem::commandLength() const {
    const auto pins = static_cast<std::size_t>(
        std::count_if(command.begin(), command.end(), [](const CommandPart& p) { return p.pin; }));
    // Each PIN place is counted once in command.size() and stands for kPinLength bytes: four bytes
    // and one PIN place give 4 + kPinLength.
    return command.size() + pins * (kPinLength - 1);
}

bool ScriptItem::sameAs(const ScriptItem& other) const {
    // `line` is left out, so the same item moved to another line still compares equal.
    return kind == other.kind && command == other.command && pse == other.pse &&
           statuses == other.statuses && data == other.data;
}

namespace {

bool SameItems(const std::vector<ScriptItem>& a, const std::vector<ScriptItem>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ScriptItem& x, const ScriptItem& y) { return x.sameAs(y); });
}

}  // namespace

bool CardScript::sameAs(const CardScript& other) const {
    return hasLoop() == other.hasLoop() && SameItems(once, other.once) &&
           SameItems(body, other.body);
}

}  // namespace qel::script
