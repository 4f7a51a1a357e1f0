/*
 * Turns the virtual card's command-line arguments into CardOptions and gives its help text.
 * parseCardOptions first sets the default ATR and a PIN from QEL_TEST_CARD_PIN or the built-in
 * default. It then builds an option table whose setters write straight into those options or into
 * Extras, and reads the arguments through it, so any option overrides a default. The first problem
 * that reading reports comes back as words instead of options. The PSE chain is settled only after
 * reading, because --pse-chain and --pse-response may come in any order, and cardUsage builds the
 * same table over throwaway values to print the help.
 */
#include "CardOptions.h"

#include <XbrTestCardPin.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <vector>

#include "Atr.h"
#include "OptionTable.h"

namespace qel::vcard {
namespace {

// ISO/IEC 7816-3 caps an answer to reset at 33 bytes, TS included.
constexpr std::size_t kMaxAtrLength = 33;
// The count of responses in the default 1PAY.SYS.DDF01 chain when --pse-chain is not given.
constexpr std::size_t kDefaultPseChainLength = 3;
constexpr std::string_view kDefaultPin = xbr::kDefaultTestCardPin;

// INS=SW, both hexadecimal: "B2=6A82".
std::optional<std::pair<std::uint8_t, std::uint16_t>> parseFixedStatus(std::string_view text) {
    // Example: 'B2=6A82' gives INS 0xB2 and SW 0x6A82, while 'B2=6A' and 'B2B3=6A82' are refused
    // by the size checks.
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const auto ins = parseHex(text.substr(0, equals));
    const auto status = parseHex(text.substr(equals + 1));
    if (!ins || ins->size() != 1 || !status || status->size() != 2) return std::nullopt;
    // The two status bytes join high byte first.
    return std::pair{(*ins)[0], static_cast<std::uint16_t>(((*status)[0] << 8) | (*status)[1])};
}

// The first line of the file, without its line end; nothing unless it holds a whole PIN.
std::optional<std::string> readPinFile(std::string_view path) {
    std::ifstream file{std::string(path)};
    std::string line;
    // An unreadable or empty file gives nothing.
    if (!file || !std::getline(file, line)) return std::nullopt;
    // Drops a carriage return so that a file saved with CRLF line endings still holds a PIN of the
    // right length.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The line must be exactly kPinLength characters; a shorter or longer first line refuses the
    // file rather than cutting or padding it.
    if (line.size() != IsoCard::kPinLength) return std::nullopt;
    return line;
}

// Words for a number that was refused: not a number, or out of its range.
options::NumberWords Refused(std::string option, std::string outOfRange) {
    // isNumber false means the text was not a number at all; true means it parsed but fell outside
    // the range, which outOfRange puts into words.
    return [option, outOfRange](std::string_view value, bool isNumber) {
        if (isNumber) return option + " " + outOfRange;
        return option + " wants a decimal number, not '" + std::string(value) + "'";
    };
}

// Hexadecimal bytes, at least one, into `field` when `check` finds no fault with them.
options::Setter HexValue(std::string option, std::function<std::string(const Bytes&)> check) {
    // Nothing is stored when the hex does not parse or is empty: storing is left to check, which
    // runs only on good bytes.
    return [option, check](std::string_view text) -> std::string {
        const auto parsed = parseHex(text);
        if (!parsed || parsed->empty()) {
            return option + " wants hexadecimal bytes, not '" + std::string(text) + "'";
        }
        const std::string fault = check(*parsed);
        // An empty fault accepts the value; any other fault gets the option name in front, as in
        // '--atr wants 2 to 33 bytes'.
        return fault.empty() ? fault : option + " " + fault;
    };
}

// What the command line sets, beside the options themselves.
struct Extras {
    // Set by --pse-chain and used only when no --pse-response was given.
    std::size_t chainLength = kDefaultPseChainLength;
    // The --pse-response bytes in the order given; any one of them replaces the default chain.
    std::vector<Bytes> chain;
};

// The setters hold references to o and extras, so the table may be used only while both are in
// scope, as both callers keep them.
options::Table CardTable(CardOptions& o, Extras& extras) {
    // The largest count, so --leave-after and --mute-after have no practical upper bound.
    constexpr auto kNoEnd = std::numeric_limits<std::uint64_t>::max();
    return {
        options::Number<std::uint16_t>(
            {"port"}, "N", "vpcd port of the reader slot (default 35963)", o.port, 1,
            std::numeric_limits<std::uint16_t>::max(), Refused("--port", "wants a TCP port")),
        options::Custom({"atr"}, "HEX", "answer to reset (default offers T=0 and T=1)",
                        HexValue("--atr",
                                 [&o](const Bytes& atr) -> std::string {
                                     // At least TS and T0.
                                     if (atr.size() < 2 || atr.size() > kMaxAtrLength) {
                                         return "wants 2 to 33 bytes";
                                     }
                                     // Replaces the default ATR that was set before reading.
                                     o.profile.atr = atr;
                                     return {};
                                 })),
        // Every user can read a command line in the process list.
        options::Custom({"pin"}, {}, {},
                        [](std::string_view) -> std::string {
                            // Every value is refused, so a PIN typed here ends the run with this
                            // message instead of reaching the card.
                            return "--pin is not accepted: give the PIN in QEL_TEST_CARD_PIN or "
                                   "--pin-file FILE";
                        }),
        options::Custom(
            {"pin-file"}, "FILE",
            "the eight-character PIN that VERIFY 00 20 00 10 08 checks, the first line of FILE "
            "(default: $QEL_TEST_CARD_PIN when it holds eight characters, else " +
                std::string(kDefaultPin) +
                "); three wrong tries block it. Never on the command line: every user sees that",
            [&o](std::string_view path) -> std::string {
                const auto pin = readPinFile(path);
                if (!pin)
                    return "--pin-file wants a readable file whose first line holds 8 characters";
                // Overrides the PIN taken from the environment or the default before reading.
                o.profile.pin.assign(pin->begin(), pin->end());
                return {};
            }),
        options::Number<std::size_t>(
            {"pse-chain"}, "N",
            "responses of the 1PAY.SYS.DDF01 chain, the SELECT's answer included; the last one "
            "has 70 as its third byte (default 3)",
            extras.chainLength, 1, 255, Refused("--pse-chain", "wants a count from 1 to 255")),
        options::Custom({"pse-response"}, "HEX",
                        "one response of the chain, SW included; repeat in chain order (replaces "
                        "the default chain)",
                        HexValue("--pse-response",
                                 [&extras](const Bytes& response) -> std::string {
                                     // A response shorter than the two status bytes could not end
                                     // in an SW.
                                     if (response.size() < 2)
                                         return "wants at least the two status bytes";
                                     extras.chain.push_back(response);
                                     return {};
                                 })),
        options::Custom({"status"}, "INS=SW",
                        "answer every command with this INS by SW alone (e.g. B2=6A82)",
                        [&o](std::string_view text) -> std::string {
                            const auto fixed = parseFixedStatus(text);
                            if (!fixed) {
                                return "--status wants INS=SW in hexadecimal, for example B2=6A82";
                            }
                            // A later --status for the same INS replaces the earlier one.
                            o.profile.fixedStatus[fixed->first] = fixed->second;
                            return {};
                        }),
        options::Number<std::uint64_t>(
            {"leave-after"}, "N", "leave the reader after answering N commands",
            o.faults.leaveAfter, 0, kNoEnd, Refused("--leave-after", "")),
        options::Custom({"leave-at"}, "INS",
                        "leave the reader when a command with this INS arrives",
                        HexValue("--leave-at",
                                 [&o](const Bytes& ins) -> std::string {
                                     if (ins.size() != 1)
                                         return "wants one instruction byte in hexadecimal";
                                     o.faults.leaveAtIns = ins[0];
                                     return {};
                                 })),
        options::Number<std::uint64_t>({"mute-after"}, "N",
                                       "after answering N commands answer nothing more",
                                       o.faults.muteAfter, 0, kNoEnd, Refused("--mute-after", "")),
        options::Custom({"delay"}, "MS", "wait MS milliseconds before each answer",
                        [&o](std::string_view text) -> std::string {
                            const auto ms = options::ParseNumber<std::uint32_t>(text);
                            // The only limit is what fits in uint32_t milliseconds; a failed parse
                            // reuses the not-a-number wording.
                            if (!ms) return Refused("--delay", "")(text, false);
                            o.faults.delay = std::chrono::milliseconds(*ms);
                            return {};
                        }),
        options::Custom({"slow-command"}, "N=MS",
                        "answer the Nth command (counted from 1) MS milliseconds later",
                        [&o](std::string_view text) -> std::string {
                            // Example: '7=300' gives the seventh command a 300 ms delay, while '7'
                            // alone and '0=300' are refused.
                            const auto equals = text.find('=');
                            const auto n = options::ParseNumber<std::uint64_t>(text.substr(
                                0, equals == std::string_view::npos ? text.size() : equals));
                            const auto ms =
                                equals == std::string_view::npos
                                    ? std::nullopt
                                    : options::ParseNumber<std::uint32_t>(text.substr(equals + 1));
                            // n is counted from 1, so 0 names no command.
                            if (!n || *n == 0 || !ms) {
                                return "--slow-command wants N=MS, for example 7=300";
                            }
                            o.faults.slowCommand.emplace(*n, std::chrono::milliseconds(*ms));
                            return {};
                        }),
        options::Number<std::uint8_t>(
            {"corrupt-record"}, "N",
            "READ RECORD of record N answers its first byte with every bit flipped",
            o.profile.corruptRecord, 1, 254,
            Refused("--corrupt-record", "wants a record from 1 to 254")),
        options::Switch({"v", "verbose"}, "commands and responses on stderr (VERIFY data masked)",
                        o.verbose),
        options::Switch({"check"}, "check the options and exit", o.checkOnly),
        options::Switch({"h", "help"}, "this text", o.help),
        options::Switch({"version"}, "the version, and exit", o.version),
    };
}

// Each problem in the words this program has always used.
std::string Words(const options::Problem& problem) {
    // Only missing and bad values get their own words; unknown options, unexpected values and
    // plain arguments all read as 'unknown option' followed by the argument.
    switch (problem.kind) {
        case options::Problem::Kind::MissingValue:
            return problem.name + " needs a value";
        case options::Problem::Kind::BadValue:
            return problem.words;
        case options::Problem::Kind::UnknownOption:
        case options::Problem::Kind::UnexpectedValue:
        case options::Problem::Kind::Argument:
            break;
    }
    return "unknown option " + problem.argument;
}

}  // namespace

ParsedOptions parseCardOptions(std::span<const std::string_view> args) {
    CardOptions options;
    // Defaults come before reading, so --atr and --pin-file override them.
    options.profile.atr = defaultAtr();
    // The utility's own setting, so that a bench card matches it without the PIN ever
    // standing on a command line, where every user can read it in the process list.
    const char* configured = std::getenv("QEL_TEST_CARD_PIN");
    // The variable counts only when it has exactly kPinLength characters; a shorter or longer
    // value falls back to the built-in default without a message.
    const std::string_view startPin =
        configured != nullptr && std::strlen(configured) == IsoCard::kPinLength
            ? std::string_view(configured)
            : kDefaultPin;
    options.profile.pin.assign(startPin.begin(), startPin.end());
    Extras extras;
    const options::Table table = CardTable(options, extras);
    const options::Reading reading = options::Read(
        table, std::vector<std::string>(args.begin(), args.end()), options::Dashes::Letters);
    // Only the first problem is reported, and nothing after it reaches the caller.
    if (const options::Problem* problem = reading.first()) return Words(*problem);
    // Given responses win over --pse-chain, which then has no effect.
    options.profile.pseChain =
        extras.chain.empty() ? defaultPseChain(extras.chainLength) : extras.chain;
    return options;
}

std::string_view cardUsage() {
    // Built once, on the first call; the throwaway options leave QEL_TEST_CARD_PIN unread.
    static const std::string usage = [] {
        CardOptions options;
        Extras extras;
        return options::HelpText(
                   "qel-virtual-card [options]",
                   "A virtual ISO/IEC 7816-4 card for the vpcd reader driver of pcscd. It "
                   "connects to vpcd\non 127.0.0.1 (connected = card inserted, closed = card "
                   "removed).",
                   CardTable(options, extras)) +
               "\nExit statuses, environment and files: see qel-virtual-card(1).\n";
    }();
    // The view points into a function-local static, so it stays valid for the rest of the run.
    return usage;
}

}  // namespace qel::vcard
