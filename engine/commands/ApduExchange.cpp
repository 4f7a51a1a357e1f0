/*
 * Sends every command to the card and leaves its trace. The command is written as hex into the
 * send trace before it goes out, the transmit runs directly or through the gate, and the response
 * or the failure's name fills the receive trace. ExchangeLoaded drives this over the shared
 * Command buffer: it copies both traces to the message log, zeroes them, and hands the command,
 * response, code and elapsed time to the tally when one is set.
 */
#include "commands/ApduExchange.h"

#include <XbrApduText.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "control/MessageLog.h"
#include "control/ReturnCodeName.h"
#include "control/ServiceGate.h"
#include "results/CardTally.h"

namespace qel {

namespace {

constexpr std::size_t kBytesPerLine = 256;
constexpr char kFailureSuffix[] = " of Receive Data.\n";

}  // namespace

bool IsMaskedCommand(const uint8_t* command, uint32_t count) {
    // The library's trace and the virtual card's log mask by the same rule.
    return xbr::CarriesReferenceData(command, count);
}

std::size_t AppendHexDump(char* out, const uint8_t* bytes, uint32_t count, bool maskData) {
    // Bytes past kApduCapacity are never dumped, whatever `count` says. Without masking,
    // `maskFrom` equal to `total` masks nothing.
    const std::size_t total = std::min<std::size_t>(count, kApduCapacity);
    const std::size_t maskFrom = maskData ? xbr::kCommandHeaderLength : total;
    char* p = out;
    // A line feed separates each run of 256 bytes, so 300 bytes make two lines, of 256 and 44.
    for (std::size_t i = 0; i < total; i += kBytesPerLine) {
        if (i != 0) *p++ = '\n';
        p = xbr::HexBytes(p, bytes, i, std::min(total, i + kBytesPerLine), maskFrom);
    }
    *p = '\0';
    return static_cast<std::size_t>(p - out);
}

void LogAtr(MessageLog& log, std::span<const uint8_t> atr) {
    // The buffer is sized for three characters per byte and the terminator, and the count passed
    // is clamped to kAtrCapacity.
    char atrLine[kAtrCapacity * 3 + 1];
    AppendHexDump(atrLine, atr.data(),
                  static_cast<uint32_t>(std::min<std::size_t>(atr.size(), kAtrCapacity)), false);
    log.appendLine(QStringLiteral("ATR:"));
    log.appendLine(atrLine);
}

int32_t ApduExchange::SendReceiveApdu(SCARDHANDLE card, const uint8_t* command, uint32_t count,
                                      uint8_t* response, uint32_t capacity,
                                      uint32_t* responseLength, char* sendTrace, char* recvTrace) {
    constexpr char kSendHeading[] = "Send Data: ";
    // The heading is copied with its zero, and the dump then starts on that zero, so the trace
    // stays one string.
    std::memcpy(sendTrace, kSendHeading, sizeof kSendHeading);
    AppendHexDump(sendTrace + sizeof kSendHeading - 1, command, count,
                  IsMaskedCommand(command, count));

    // Everything the call uses is copied or lives in the record: a call the gate stops
    // waiting for may still write its response long after this function returned.
    const auto transmit = [card, protocol = connection_.dwActiveProtocol, count, command, capacity,
                           responseLength, response] {
        return PcSc_SR_WIN(card, protocol, count, command, capacity, responseLength, response);
    };
    // The send trace is already written, so a failed or stopped transmit still leaves the command
    // in the log.
    const int32_t result = gate_ != nullptr ? gate_->cardCommand(transmit) : transmit();

    if (result == XBR_SUCCESS) {
        constexpr char kReceiveHeading[] = "Receive Data: ";
        std::memcpy(recvTrace, kReceiveHeading, sizeof kReceiveHeading);
        AppendHexDump(recvTrace + sizeof kReceiveHeading - 1, response, *responseLength, false);
    } else {
        GetReturnCodeName(result, recvTrace);
        // The suffix is appended after the code's name, its own terminator included.
        std::memcpy(recvTrace + std::strlen(recvTrace), kFailureSuffix, sizeof kFailureSuffix);
    }
    return result;
}

int32_t ApduExchange::Exchange(std::span<const uint8_t> command) {
    buffer_.load(command);
    return ExchangeLoaded();
}

int32_t ApduExchange::ExchangeLoaded() {
    // RecvLength is set to the full capacity before each exchange; its address goes to the
    // transmit as the response length.
    buffer_.RecvLength = kApduCapacity;
    const auto sent = std::chrono::steady_clock::now();
    result_ = SendReceiveApdu(connection_.hCard, buffer_.SendBuffer.data(), buffer_.SendLength,
                              buffer_.RecvBuffer.data(), kApduCapacity, &buffer_.RecvLength,
                              buffer_.SendTrace.data(), buffer_.RecvTrace.data());
    // The measured time covers the whole call, including the gate's handling when a gate is set.
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - sent);
    log_.appendLine(buffer_.SendTrace.data());
    log_.appendLine(buffer_.RecvTrace.data());
    // Once logged, no trace text stays behind in the buffers for the next exchange.
    buffer_.SendTrace.fill('\0');
    buffer_.RecvTrace.fill('\0');
    if (tally_ != nullptr) {
        // The length is clamped so that a SendLength above capacity never reaches beyond the
        // buffer; the response below is clamped the same way.
        const std::span<const uint8_t> command(
            buffer_.SendBuffer.data(), std::min<std::size_t>(buffer_.SendLength, kApduCapacity));
        // A failed exchange leaves nothing worth reading in the buffer.
        const std::span<const uint8_t> response =
            result_ == XBR_SUCCESS
                ? std::span<const uint8_t>(buffer_.RecvBuffer.data(),
                                           std::min<std::size_t>(buffer_.RecvLength, kApduCapacity))
                : std::span<const uint8_t>();
        tally_->recordExchange(command, response, result_, elapsed.count());
    }
    return result_;
}

}  // namespace qel
