/*
 * Reads an answer to reset byte by byte: TS, then T0 and each TDi, whose high nibble says which
 * interface bytes follow and whose low nibble names a protocol, then the historical bytes and,
 * when any protocol other than T=0 is named, the check byte. The first broken rule stops the
 * reading and is left in `failure`. The two text helpers turn the protocols and the historical
 * bytes into cells of a record.
 */
#include "checks/AtrFacts.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace qel {

namespace {

constexpr uint8_t kDirectConvention = 0x3B;
constexpr uint8_t kInverseConvention = 0x3F;
constexpr int kGlobalInterfaceBytes = 15;  // TDi naming T=15 announces global bytes only

}  // namespace

AtrFacts ReadAtr(std::span<const uint8_t> atr) {
    AtrFacts facts;
    if (atr.empty() || (atr[0] != kDirectConvention && atr[0] != kInverseConvention)) {
        facts.failure = "ATR TS";
        return facts;
    }
    if (atr.size() < 2) {
        facts.failure = "ATR length";
        return facts;
    }
    std::size_t at = 1;
    uint8_t indicator = atr[at];  // T0, then each TDi: high nibble says which bytes follow
    // T0's low nibble is the count of historical bytes; no later TDi changes it.
    const std::size_t historicalCount = indicator & 0x0F;
    bool checkByteNeeded = false;
    ++at;
    for (;;) {
        // One interface byte follows for each set bit of the high nibble: 0x70 means TA, TB and
        // TC, and no TD to follow.
        const int interfaceBytes = std::popcount(static_cast<unsigned>(indicator & 0xF0));
        const bool more = (indicator & 0x80) != 0;
        // TA, TB and TC come before TD, which is the last one of the group.
        const std::size_t tdAt = at + static_cast<std::size_t>(interfaceBytes) - 1;
        at += static_cast<std::size_t>(interfaceBytes);
        // This is checked before atr[tdAt] is read, so a TD promised past the end is a length
        // failure rather than a read beyond the span.
        if (at > atr.size()) {
            facts.failure = "ATR length";
            return facts;
        }
        if (!more) break;
        indicator = atr[tdAt];
        const int protocol = indicator & 0x0F;
        // Any TDi naming a protocol other than T=0, T=15 included, makes the check byte TCK
        // required.
        if (protocol != 0) checkByteNeeded = true;
        if (protocol != kGlobalInterfaceBytes &&
            std::find(facts.protocols.begin(), facts.protocols.end(), protocol) ==
                facts.protocols.end()) {
            facts.protocols.push_back(protocol);
        }
    }
    if (facts.protocols.empty()) facts.protocols.push_back(0);
    const std::size_t historicalEnd = at + historicalCount;
    const std::size_t expected = historicalEnd + (checkByteNeeded ? 1 : 0);
    // For example, 3B 80 01 81 leaves `at` at 3 after TD1 (T=1) with no historical bytes, so
    // expected is 3 + 0 + 1 = 4.
    if (atr.size() != expected) {
        facts.failure = "ATR length";
        return facts;
    }
    facts.historicalBytes.assign(atr.begin() + static_cast<std::ptrdiff_t>(at),
                                 atr.begin() + static_cast<std::ptrdiff_t>(historicalEnd));
    if (checkByteNeeded) {
        uint8_t sum = 0;
        // XOR of T0 through TCK: TCK is chosen so that the whole comes to zero, as in 80 ^ 01 ^ 81
        // = 00.
        for (std::size_t i = 1; i < atr.size(); ++i) sum ^= atr[i];
        if (sum != 0) facts.failure = "ATR TCK";
    }
    return facts;
}

std::string ProtocolsText(const std::vector<int>& protocols) {
    std::string text;
    for (int protocol : protocols) {
        if (!text.empty()) text += ' ';
        text += "T=" + std::to_string(protocol);
    }
    return text;
}

std::string HistoricalText(std::span<const uint8_t> bytes) {
    // An empty span counts as printable and gives an empty string; a comma or a quote anywhere
    // forces the hexadecimal form.
    const bool printable = std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) {
        return byte >= 0x20 && byte < 0x7F && byte != ',' && byte != '"';
    });
    if (printable) return std::string(bytes.begin(), bytes.end());
    std::string text;
    for (uint8_t byte : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, text.empty() ? "%02X" : " %02X", byte);
        text += pair;
    }
    return text;
}

}  // namespace qel
