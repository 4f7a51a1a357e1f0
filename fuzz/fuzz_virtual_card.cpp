// The virtual card's side of vpcd's link: options as the bench passes them, then any
// sequence of messages of any length, control bytes and commands alike.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Apdu.h"
#include "ApduTrace.h"
#include "CardOptions.h"
#include "FuzzInput.h"
#include "VpcdDialogue.h"

namespace {

using qel::fuzz::FuzzInput;
using namespace qel::vcard;

std::string HexText(FuzzInput& in, std::size_t maxBytes) {
    return toHex(in.bytes(in.upTo(maxBytes)));
}

// A handful of options with values from the input; the options parser sees them as text.
std::vector<std::string> Options(FuzzInput& in) {
    std::vector<std::string> args;
    for (std::size_t n = in.upTo(4); n > 0; --n) {
        switch (in.byte() % 8) {
            case 0:
                args.insert(args.end(), {"--atr", HexText(in, 34)});
                break;
            case 1:
                args.insert(args.end(), {"--pse-chain", std::to_string(in.byte())});
                break;
            case 2:
                args.insert(args.end(), {"--pse-response", HexText(in, 40)});
                break;
            case 3:
                args.insert(args.end(), {"--status", HexText(in, 1) + "=" + HexText(in, 2)});
                break;
            case 4:
                args.insert(args.end(), {"--leave-after", std::to_string(in.byte())});
                break;
            case 5:
                args.insert(args.end(), {"--leave-at", HexText(in, 1)});
                break;
            case 6:
                args.insert(args.end(), {"--mute-after", std::to_string(in.byte())});
                break;
            case 7:
                args.push_back("-v");
                break;
        }
    }
    return args;
}

void CheckParse(const Bytes& command) {
    const auto apdu = parseApdu(command);
    if (!apdu) return;
    QEL_FUZZ_FAIL_IF(command.size() < 4 || apdu->data.size() + 4 > command.size());
    QEL_FUZZ_FAIL_IF(apdu->ne && (*apdu->ne == 0 || *apdu->ne > 256));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::vector<std::string> args = Options(in);
    const std::vector<std::string_view> views(args.begin(), args.end());
    const ParsedOptions parsed = parseCardOptions(views);
    if (!std::holds_alternative<CardOptions>(parsed)) return 0;
    const CardOptions& options = std::get<CardOptions>(parsed);

    std::size_t notes = 0;
    VpcdDialogue dialogue(options, [&notes](std::string_view) { ++notes; });
    Bytes previous;
    while (!in.empty()) {
        Bytes message;
        const std::uint8_t kind = in.byte();
        if (kind < 0x10 && !previous.empty()) {
            message = previous;  // a response handed back, as the PSE loop does
        } else {
            message = in.bytes(kind < 0x80 ? in.upTo(300) : in.upTo(12));
        }
        CheckParse(message);
        const std::string trace = traceCommand(message);
        QEL_FUZZ_FAIL_IF(trace.size() != (message.empty() ? 0 : message.size() * 3 - 1));

        const Turn turn = dialogue.onMessage(message);
        // Every command vpcd sends is answered with at least a status word, unless the
        // fault plan takes the card out or silences it.
        QEL_FUZZ_FAIL_IF(message.size() != 1 && turn.answer && turn.answer->size() < 2);
        if (turn.answer) previous = *turn.answer;
        if (turn.leave) break;
    }
    return 0;
}
