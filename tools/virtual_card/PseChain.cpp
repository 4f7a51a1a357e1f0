#include "PseChain.h"

#include <algorithm>
#include <utility>

namespace qel::vcard {
namespace {

// A tag with a one-byte length in front of its value.
// Sized once and filled in place: growing a two-byte vector by insert() made GCC 12 at -O3
// see a copy past its end on the reallocation path that never runs.
Bytes tlv(std::uint8_t tag, const Bytes& value) {
    Bytes out(2 + value.size());
    out[0] = tag;
    out[1] = static_cast<std::uint8_t>(value.size());
    std::ranges::copy(value, std::next(out.begin(), 2));
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes withOk(Bytes response) {
    appendStatus(response, sw::kOk);
    return response;
}

Bytes directoryFci() {
    const Bytes name(kPseName.begin(), kPseName.end());
    const Bytes shortFileId{0x01};
    return withOk(tlv(0x6F, concat({tlv(0x84, name), tlv(0xA5, tlv(0x88, shortFileId))})));
}

// Distinct for each step, so that a terminal stuck on one response is seen in the log.
Bytes intermediateResponse(std::size_t step) {
    const Bytes stepId{static_cast<std::uint8_t>(step)};
    return withOk(tlv(0x6F, tlv(0xA5, tlv(0x88, stepId))));
}

Bytes finalResponse() {
    // A record template (70) as the first item of a response template: third byte 70.
    const Bytes applicationId{0xF0, 0x51, 0x45, 0x4C, 0x00, 0x01};
    return withOk(tlv(0x77, tlv(0x70, tlv(0x61, tlv(0x4F, applicationId)))));
}

}  // namespace

std::vector<Bytes> defaultPseChain(std::size_t count) {
    std::vector<Bytes> chain{directoryFci()};
    for (std::size_t step = 1; step + 1 < count; ++step)
        chain.push_back(intermediateResponse(step));
    if (count >= 2) chain.push_back(finalResponse());
    return chain;
}

bool isPseSelect(const Apdu& apdu) {
    return apdu.ins == 0xA4 && apdu.p1 == 0x04 && apdu.p2 == 0x00 &&
           std::ranges::equal(apdu.data, kPseName);
}

PseChain::PseChain(std::vector<Bytes> responses) : responses_(std::move(responses)) {}

Bytes PseChain::begin() {
    position_ = 0;
    return responses_.front();
}

std::optional<Bytes> PseChain::follow(std::span<const std::uint8_t> command) {
    const auto current = std::exchange(position_, std::nullopt);
    if (!current || *current + 1 >= responses_.size()) return std::nullopt;
    if (!std::ranges::equal(command, responses_[*current])) return std::nullopt;
    position_ = *current + 1;
    return responses_[*position_];
}

}  // namespace qel::vcard
