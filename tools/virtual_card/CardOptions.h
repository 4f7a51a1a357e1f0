// The command line of qel-virtual-card.
#ifndef QEL_VCARD_CARD_OPTIONS_H
#define QEL_VCARD_CARD_OPTIONS_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "FaultPlan.h"
#include "VirtualCard.h"

namespace qel::vcard {

struct CardOptions {
    std::uint16_t port = 35963;  // vpcd's own default
    CardProfile profile;
    FaultSettings faults;
    bool verbose = false;
    bool checkOnly = false;  // validate the options and stop: lets a caller fail early
    bool help = false;
    bool version = false;
};

// Options, or the message that explains the first bad one.
using ParsedOptions = std::variant<CardOptions, std::string>;

ParsedOptions parseCardOptions(std::span<const std::string_view> args);

std::string_view cardUsage();

}  // namespace qel::vcard

#endif
