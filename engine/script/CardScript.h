#pragma once

#include <XbrTestCardPin.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qel::script {

// The longest command a script may hold: a short APDU's header, Lc, 255 data bytes and Le.
inline constexpr std::size_t kLongestCommand = 261;
// CLA INS P1 P2: a command shorter than its header is no command a card can read.
inline constexpr std::size_t kShortestCommand = 4;
// What ${PIN} stands for at run time.
inline constexpr std::size_t kPinLength = xbr::kTestCardPinLength;

// One byte of an expected answer: the bits under `mask` must equal `value` (XX: mask 00,
// 6X: value 60 mask F0).
struct BytePattern {
    uint8_t value = 0;
    uint8_t mask = 0xFF;

    bool matches(uint8_t byte) const { return (byte & mask) == (value & mask); }
    bool operator==(const BytePattern&) const = default;
};

struct StatusPattern {
    BytePattern sw1;
    BytePattern sw2;

    bool operator==(const StatusPattern&) const = default;
};

// The response's data, SW1 SW2 left out. `anyTail`: XX* closed the list, so any number of
// further bytes (none included) may follow.
struct DataPattern {
    std::vector<BytePattern> bytes;
    bool anyTail = false;

    bool operator==(const DataPattern&) const = default;
};

// One byte of a command, or the place of the test PIN's bytes: the PIN itself never enters
// a script's value, only the run puts it in.
struct CommandPart {
    bool pin = false;
    uint8_t byte = 0;

    bool operator==(const CommandPart&) const = default;
};

struct ScriptItem {
    enum class Kind {
        Command,
        WarmReset,
        ColdReset,  // power off, and on again before the next command
    };

    Kind kind = Kind::Command;
    int line = 0;  // its command's or reset's line in its file, from 1 (a continued one's first)

    // Only for a command.
    std::vector<CommandPart> command;
    bool pse = false;  // send each response back until its third byte is 70
    std::optional<std::vector<StatusPattern>> statuses;  // nothing: any status word
    std::optional<DataPattern> data;                     // nothing: any data

    // The command's bytes with the PIN in its place; `pin` has kPinLength bytes.
    std::vector<uint8_t> commandBytes(std::span<const char> pin) const;
    // The command's length once the PIN is in.
    std::size_t commandLength() const;
    // The same item, wherever it stands in its file.
    bool sameAs(const ScriptItem& other) const;
};

// A card's script: `once` runs once per card; `body`, after the LOOP line, is what the loop
// count repeats. Without LOOP everything is in `once` and `loopLine` is 0.
struct CardScript {
    std::vector<ScriptItem> once;
    std::vector<ScriptItem> body;
    int loopLine = 0;

    bool hasLoop() const { return loopLine > 0; }
    // The same items in the same places, wherever they stand in their file.
    bool sameAs(const CardScript& other) const;
};

}  // namespace qel::script
