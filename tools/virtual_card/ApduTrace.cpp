#include "ApduTrace.h"

#include "Hex.h"

namespace qel::vcard {
namespace {

constexpr std::size_t kHeaderWithLc = 5;
constexpr std::uint8_t kInsVerify = 0x20;

}  // namespace

std::string traceCommand(std::span<const std::uint8_t> command) {
    if (command.size() <= kHeaderWithLc || command[1] != kInsVerify) return toHex(command);
    std::string text = toHex(command.first(kHeaderWithLc));
    for (std::size_t i = kHeaderWithLc; i < command.size(); ++i) text += " **";
    return text;
}

}  // namespace qel::vcard
