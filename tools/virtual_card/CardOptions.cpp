#include "CardOptions.h"

#include <XbrTestCardPin.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>

#include "Atr.h"

namespace qel::vcard {
namespace {

constexpr std::size_t kMaxAtrLength = 33;
constexpr std::size_t kDefaultPseChainLength = 3;
constexpr std::string_view kDefaultPin = xbr::kDefaultTestCardPin;

template <typename Number>
std::optional<Number> parseNumber(std::string_view text, int base = 10) {
    Number value{};
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

// INS=SW, both hexadecimal: "B2=6A82".
std::optional<std::pair<std::uint8_t, std::uint16_t>> parseFixedStatus(std::string_view text) {
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const auto ins = parseHex(text.substr(0, equals));
    const auto status = parseHex(text.substr(equals + 1));
    if (!ins || ins->size() != 1 || !status || status->size() != 2) return std::nullopt;
    return std::pair{(*ins)[0], static_cast<std::uint16_t>(((*status)[0] << 8) | (*status)[1])};
}

// The first line of the file, without its line end; nothing unless it holds a whole PIN.
std::optional<std::string> readPinFile(std::string_view path) {
    std::ifstream file{std::string(path)};
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() != IsoCard::kPinLength) return std::nullopt;
    return line;
}

class Parser {
  public:
    explicit Parser(std::span<const std::string_view> args) : args_(args) {}

    ParsedOptions run() {
        CardOptions options;
        options.profile.atr = defaultAtr();
        // The utility's own setting, so that a bench card matches it without the PIN ever
        // standing on a command line, where every user can read it in the process list.
        const char* configured = std::getenv("QEL_TEST_CARD_PIN");
        const std::string_view startPin =
            configured != nullptr && std::strlen(configured) == IsoCard::kPinLength
                ? std::string_view(configured)
                : kDefaultPin;
        options.profile.pin.assign(startPin.begin(), startPin.end());
        std::size_t chainLength = kDefaultPseChainLength;
        std::vector<Bytes> chain;
        while (index_ < args_.size() && error_.empty()) {
            const std::string_view arg = args_[index_++];
            if (arg == "-h" || arg == "--help") {
                options.help = true;
            } else if (arg == "-v" || arg == "--verbose") {
                options.verbose = true;
            } else if (arg == "--check") {
                options.checkOnly = true;
            } else if (arg == "--port") {
                if (const auto port = number<std::uint16_t>(arg); port && *port > 0) {
                    options.port = *port;
                } else {
                    fail(arg, "wants a TCP port");
                }
            } else if (arg == "--atr") {
                const auto atr = hex(arg);
                if (atr && (atr->size() < 2 || atr->size() > kMaxAtrLength)) {
                    fail(arg, "wants 2 to 33 bytes");
                } else if (atr) {
                    options.profile.atr = *atr;
                }
            } else if (arg == "--pin") {
                // Every user can read a command line in the process list.
                error_ =
                    "--pin is not accepted: give the PIN in QEL_TEST_CARD_PIN or --pin-file FILE";
            } else if (arg == "--pin-file") {
                if (const auto path = value(arg)) {
                    if (const auto pin = readPinFile(*path)) {
                        options.profile.pin.assign(pin->begin(), pin->end());
                    } else {
                        fail(arg, "wants a readable file whose first line holds 8 characters");
                    }
                }
            } else if (arg == "--pse-chain") {
                if (const auto n = number<std::size_t>(arg); n && *n >= 1 && *n <= 255) {
                    chainLength = *n;
                } else {
                    fail(arg, "wants a count from 1 to 255");
                }
            } else if (arg == "--pse-response") {
                const auto response = hex(arg);
                if (response && response->size() < 2) {
                    fail(arg, "wants at least the two status bytes");
                } else if (response) {
                    chain.push_back(*response);
                }
            } else if (arg == "--leave-after") {
                if (const auto n = number<std::uint64_t>(arg)) options.faults.leaveAfter = n;
            } else if (arg == "--leave-at") {
                if (const auto ins = hex(arg); ins && ins->size() == 1) {
                    options.faults.leaveAtIns = (*ins)[0];
                } else if (ins) {
                    fail(arg, "wants one instruction byte in hexadecimal");
                }
            } else if (arg == "--mute-after") {
                if (const auto n = number<std::uint64_t>(arg)) options.faults.muteAfter = n;
            } else if (arg == "--delay") {
                if (const auto ms = number<std::uint32_t>(arg)) {
                    options.faults.delay = std::chrono::milliseconds(*ms);
                }
            } else if (arg == "--status") {
                const auto text = value(arg);
                const auto fixed = text ? parseFixedStatus(*text) : std::nullopt;
                if (fixed) {
                    options.profile.fixedStatus[fixed->first] = fixed->second;
                } else if (text) {
                    fail(arg, "wants INS=SW in hexadecimal, for example B2=6A82");
                }
            } else {
                error_ = "unknown option " + std::string(arg);
            }
        }
        if (!error_.empty()) return error_;
        options.profile.pseChain = chain.empty() ? defaultPseChain(chainLength) : chain;
        return options;
    }

  private:
    void fail(std::string_view option, std::string_view why) {
        if (error_.empty()) error_ = std::string(option) + " " + std::string(why);
    }

    std::optional<std::string_view> value(std::string_view option) {
        if (index_ >= args_.size()) {
            fail(option, "needs a value");
            return std::nullopt;
        }
        return args_[index_++];
    }

    template <typename Number>
    std::optional<Number> number(std::string_view option) {
        const auto text = value(option);
        if (!text) return std::nullopt;
        const auto parsed = parseNumber<Number>(*text);
        if (!parsed) fail(option, "wants a decimal number, not '" + std::string(*text) + "'");
        return parsed;
    }

    std::optional<Bytes> hex(std::string_view option) {
        const auto text = value(option);
        if (!text) return std::nullopt;
        auto parsed = parseHex(*text);
        if (!parsed || parsed->empty()) {
            fail(option, "wants hexadecimal bytes, not '" + std::string(*text) + "'");
            return std::nullopt;
        }
        return parsed;
    }

    std::span<const std::string_view> args_;
    std::size_t index_ = 0;
    std::string error_;
};

}  // namespace

ParsedOptions parseCardOptions(std::span<const std::string_view> args) {
    return Parser(args).run();
}

std::string_view cardUsage() {
    static const std::string usage = std::string(R"(Usage: qel-virtual-card [options]
A virtual ISO/IEC 7816-4 card for the vpcd reader driver of pcscd. It connects to vpcd
on 127.0.0.1 (connected = card inserted, closed = card removed).

  --port N            vpcd port of the reader slot (default 35963)
  --atr HEX           answer to reset (default offers T=0 and T=1)
  --pin-file FILE     the eight-character PIN that VERIFY 00 20 00 10 08 checks,
                      the first line of FILE (default: $QEL_TEST_CARD_PIN when it
                      holds eight characters, else )") +
                                     std::string(kDefaultPin) + R"(); three wrong tries
                      block it. Never on the command line: every user sees that
  --pse-chain N       responses of the 1PAY.SYS.DDF01 chain, the SELECT's answer
                      included; the last one has 70 as its third byte (default 3)
  --pse-response HEX  one response of the chain, SW included; repeat in chain order
                      (replaces the default chain)
  --status INS=SW     answer every command with this INS by SW alone (e.g. B2=6A82)
  --leave-after N     leave the reader after answering N commands
  --leave-at INS      leave the reader when a command with this INS arrives
  --mute-after N      after answering N commands answer nothing more
  --delay MS          wait MS milliseconds before each answer
  -v, --verbose       commands and responses on stderr (VERIFY data masked)
  --check             check the options and exit
  -h, --help          this text

Exit status: 0 when the reader or a signal ends the session or the card leaves on
purpose, 1 when vpcd cannot be reached, 2 for bad options.
)";
    return usage;
}

}  // namespace qel::vcard
