/*
 * Runs one insertion. It connects to vpcd on the configured port, then loops: it receives a
 * message, lets the dialogue turn it into a turn, and carries that turn out through the link. The
 * exit status is 0 after a stop signal, a closed link or the card leaving, and 1 after a failed
 * connection or a link error.
 */
#include "CardSession.h"

namespace qel::vcard {
namespace {

constexpr auto kConnectPatience = std::chrono::seconds(5);

}  // namespace

// dialogue_ is built after options_ and log_, following declaration order, so its note callback
// can already use them.
CardSession::CardSession(const CardOptions& options, const SignalGate& gate, std::ostream& log)
    : options_(options),
      gate_(gate),
      log_(log),
      dialogue_(options, [this](std::string_view text) { note(text); }),
      link_(gate) {}

void CardSession::note(std::string_view text) {
    if (options_.verbose) log_ << text << std::endl;
}

int CardSession::run() {
    std::string error;
    // A stop signal while connecting ends quietly with 0; any result other than Ok counts as a
    // connection failure.
    switch (link_.connect(options_.port, kConnectPatience, error)) {
        case VpcdLink::Result::Ok:
            break;
        case VpcdLink::Result::Stop:
            return 0;
        default:
            log_ << "qel-virtual-card: cannot reach vpcd on 127.0.0.1:" << options_.port << ": "
                 << error << std::endl;
            return 1;
    }
    note("inserted on port " + std::to_string(options_.port));
    Bytes message;
    for (bool leave = false; !leave;) {
        auto result = link_.receive(message);
        if (result == VpcdLink::Result::Ok) result = handle(message, leave);
        if (result == VpcdLink::Result::Closed) {
            note("reader closed the link");
            break;
        }
        if (result == VpcdLink::Result::Stop) {
            note("stopped by signal");
            break;
        }
        if (result == VpcdLink::Result::Error) {
            log_ << "qel-virtual-card: link failed" << std::endl;
            return 1;
        }
    }
    link_.close();
    return 0;
}

VpcdLink::Result CardSession::handle(const Bytes& message, bool& leave) {
    const Turn turn = dialogue_.onMessage(message);
    if (turn.answer) {
        // The delay is waited through the gate with no descriptor, so a stop signal cuts it short
        // and the answer is never sent.
        if (turn.delay.count() > 0 && gate_.wait(-1, turn.delay) == SignalGate::Wake::Stop) {
            return VpcdLink::Result::Stop;
        }
        const auto result = link_.send(*turn.answer);
        if (result != VpcdLink::Result::Ok) return result;
    }
    leave = turn.leave;
    return VpcdLink::Result::Ok;
}

}  // namespace qel::vcard
