/*
 * Sends one command to the card and turns both directions into message-log lines. Exchange copies
 * the command into the shared state's send buffer. ExchangeLoaded then runs SendReceiveApdu on
 * that buffer, appends the send and receive traces to the log and blanks both trace buffers. The
 * return code is kept in lReturn and also returned. When IsMaskedCommand says so, command bytes
 * after the five-byte header are shown as asterisks.
 */
#include "commands/ApduExchange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/MessageLog.h"
#include "core/ReturnCodeName.h"

namespace qel {

namespace {

constexpr uint32_t kBytesPerLine = 256;
constexpr uint32_t kCommandHeaderLength = 5;
constexpr char kFailureSuffix[] = " of Receive Data.\n";

}  // namespace

bool IsMaskedCommand(const uint8_t* command, uint32_t count) {
    // The library's trace masks by the same rule: one definition for both.
    return xbr::IsMaskedByte(command, count, kCommandHeaderLength);
}

// Each byte takes three characters, "XX " or "** ", and a line feed goes before every 256th byte.
// Two bytes 00 A4 give "00 A4 " and return 6, the length without the closing NUL. At most
// kApduCapacity bytes are written, so out must hold three characters per byte plus the line feeds
// and the NUL.
std::size_t AppendHexDump(char* out, const uint8_t* bytes, uint32_t count, bool maskData) {
    char* p = out;
    for (uint32_t i = 0; i < count && i < kApduCapacity; ++i) {
        if (i != 0 && i % kBytesPerLine == 0) *p++ = '\n';
        if (maskData && i >= kCommandHeaderLength) {
            std::memcpy(p, "** ", 3);
        } else {
            // Size 4 leaves room for the NUL that snprintf writes; the next byte's text overwrites
            // it.
            std::snprintf(p, 4, "%02X ", static_cast<unsigned>(bytes[i]));
        }
        p += 3;
    }
    *p = '\0';
    return static_cast<std::size_t>(p - out);
}

int32_t ApduExchange::SendReceiveApdu(SCARDHANDLE card, const uint8_t* command, uint32_t count,
                                      uint8_t* response, uint32_t capacity,
                                      uint32_t* responseLength, char* sendTrace, char* recvTrace) {
    constexpr char kSendHeading[] = "Send Data: ";
    // The heading is copied with its NUL, and the dump starts on that NUL, so heading and bytes
    // form one string.
    std::memcpy(sendTrace, kSendHeading, sizeof kSendHeading);
    AppendHexDump(sendTrace + sizeof kSendHeading - 1, command, count,
                  IsMaskedCommand(command, count));

    const int32_t result = PcSc_SR_WIN(card, state_.dwActiveProtocol, count, command, capacity,
                                       responseLength, response);

    if (result == XBR_SUCCESS) {
        constexpr char kReceiveHeading[] = "Receive Data: ";
        std::memcpy(recvTrace, kReceiveHeading, sizeof kReceiveHeading);
        AppendHexDump(recvTrace + sizeof kReceiveHeading - 1, response, *responseLength, false);
    } else {
        GetReturnCodeName(result, recvTrace);
        // On failure the receive trace is the return code's name followed by the suffix, with the
        // suffix's NUL ending the string.
        std::memcpy(recvTrace + std::strlen(recvTrace), kFailureSuffix, sizeof kFailureSuffix);
    }
    return result;
}

int32_t ApduExchange::Exchange(std::span<const uint8_t> command) {
    // A command longer than kApduCapacity is cut to that length.
    const std::size_t length = std::min<std::size_t>(command.size(), kApduCapacity);
    state_.SendLength = static_cast<uint32_t>(length);
    std::memcpy(state_.SendBuffer.data(), command.data(), length);
    return ExchangeLoaded();
}

int32_t ApduExchange::ExchangeLoaded() {
    // The card call both reads and writes the response length, so it is reset to the buffer's full
    // size before every exchange.
    state_.RecvLength = kApduCapacity;
    state_.lReturn = SendReceiveApdu(state_.hCard, state_.SendBuffer.data(), state_.SendLength,
                                     state_.RecvBuffer.data(), kApduCapacity, &state_.RecvLength,
                                     state_.SendTrace.data(), state_.RecvTrace.data());
    log_.appendLine(state_.SendTrace.data());
    log_.appendLine(state_.RecvTrace.data());
    state_.SendTrace.fill('\0');
    state_.RecvTrace.fill('\0');
    return state_.lReturn;
}

}  // namespace qel
