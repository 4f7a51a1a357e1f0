#include "CardSession.h"

#include "ApduTrace.h"

namespace qel::vcard {
namespace {

constexpr std::uint8_t kPowerOff = 0x00;
constexpr std::uint8_t kPowerOn = 0x01;
constexpr std::uint8_t kReset = 0x02;
constexpr std::uint8_t kGetAtr = 0x04;
constexpr auto kConnectPatience = std::chrono::seconds(5);

}  // namespace

CardSession::CardSession(const CardOptions& options, const SignalGate& gate, std::ostream& log)
    : options_(options),
      gate_(gate),
      log_(log),
      card_(options.profile),
      faults_(options.faults),
      link_(gate) {}

void CardSession::note(std::string_view text) {
    if (options_.verbose) log_ << text << std::endl;
}

int CardSession::run() {
    std::string error;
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
    if (faults_.silent()) return VpcdLink::Result::Ok;
    if (message.size() == 1) return handleControl(message[0]);
    if (message.size() >= 2) return handleCommand(message, leave);
    return VpcdLink::Result::Ok;
}

VpcdLink::Result CardSession::handleControl(std::uint8_t control) {
    switch (control) {
        case kPowerOff:
        case kPowerOn:
        case kReset:
            card_.powerCycle();
            note(control == kPowerOff ? "power off" : control == kPowerOn ? "power on" : "reset");
            return VpcdLink::Result::Ok;
        case kGetAtr:
            return link_.send(card_.atr());
        default:
            note("unknown control byte " + toHex(std::span(&control, 1)));
            return VpcdLink::Result::Ok;
    }
}

VpcdLink::Result CardSession::handleCommand(const Bytes& command, bool& leave) {
    note("> " + traceCommand(command));
    switch (faults_.beforeCommand(command[1])) {
        case FaultPlan::Action::Leave:
            note("leaving the reader");
            leave = true;
            return VpcdLink::Result::Ok;
        case FaultPlan::Action::Ignore:
            note("silent from now on");
            return VpcdLink::Result::Ok;
        case FaultPlan::Action::Answer:
            break;
    }
    if (faults_.delay().count() > 0 && gate_.wait(-1, faults_.delay()) == SignalGate::Wake::Stop) {
        return VpcdLink::Result::Stop;
    }
    const Bytes response = card_.respond(command);
    note("< " + toHex(response));
    const auto result = link_.send(response);
    if (result == VpcdLink::Result::Ok && faults_.afterAnswer() == FaultPlan::Action::Leave) {
        note("leaving the reader");
        leave = true;
    }
    return result;
}

}  // namespace qel::vcard
