#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qel {

// What an answer to reset says of itself, read by the rules of ISO/IEC 7816-3.
struct AtrFacts {
    // Empty for a well-formed answer; else the first rule it breaks: "ATR TS" (neither
    // direct nor inverse convention), "ATR length" (bytes missing or left over) or "ATR TCK"
    // (the check byte's XOR is not zero).
    std::string failure;
    // The protocols the interface bytes offer, in order, each once; T=0 when none is named.
    std::vector<int> protocols;
    std::vector<uint8_t> historicalBytes;

    bool wellFormed() const { return failure.empty(); }
};

AtrFacts ReadAtr(std::span<const uint8_t> atr);

// "T=0 T=1": the protocols as an operator reads them.
std::string ProtocolsText(const std::vector<int>& protocols);

// The historical bytes as text when every one is printable ASCII, else as hexadecimal pairs
// ("80 31 C0"); a record's cell must never carry a control character or a separator.
std::string HistoricalText(std::span<const uint8_t> bytes);

}  // namespace qel
