#pragma once

#include <XbrPcScWin.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "control/TestState.h"

namespace qel {

class CardTally;
class MessageLog;
class ServiceGate;

// Appends `count` bytes to the text at `out` as "%02X " each: at most 288 bytes, a line
// feed before the 257th. With `maskData` every byte from the sixth on is written "** ".
// Returns the number of characters written; `out` ends with a zero after them.
std::size_t AppendHexDump(char* out, const uint8_t* bytes, uint32_t count, bool maskData);

// "ATR:" and the ATR in hex, two lines of the message log: a power-up's or a reset's.
void LogAtr(MessageLog& log, std::span<const uint8_t> atr);

// Whether the command's data must not be traced: VERIFY, CHANGE REFERENCE DATA or RESET
// RETRY COUNTER with data.
bool IsMaskedCommand(const uint8_t* command, uint32_t count);

// The one path by which the utility sends a command to the card, with its trace.
class ApduExchange {
  public:
    // `result` is where every exchange leaves its Return code (the record's lReturn);
    // `tally`, when given, counts every exchange of the card's log; `gate`, when given,
    // carries the transmit (see ServiceGate), which is otherwise called directly.
    ApduExchange(CommandBuffer& buffer, const Connection& connection, int32_t& result,
                 MessageLog& log, CardTally* tally = nullptr, ServiceGate* gate = nullptr)
        : buffer_(buffer),
          connection_(connection),
          result_(result),
          log_(log),
          tally_(tally),
          gate_(gate) {}

    // Traces the command into `sendTrace`, exchanges it over the current connection's
    // protocol and traces the response, or the failure's name followed by
    // " of Receive Data.\n", into `recvTrace`. Returns the library's code unchanged.
    int32_t SendReceiveApdu(SCARDHANDLE card, const uint8_t* command, uint32_t count,
                            uint8_t* response, uint32_t capacity, uint32_t* responseLength,
                            char* sendTrace, char* recvTrace);

    // The exchange sequence over the Command buffer: loads `command`, exchanges it, appends
    // both traces to the message log, zeroes them, and leaves the code in the result.
    int32_t Exchange(std::span<const uint8_t> command);
    // The same for the command that SendBuffer and SendLength already hold.
    int32_t ExchangeLoaded();

  private:
    CommandBuffer& buffer_;
    const Connection& connection_;
    int32_t& result_;
    MessageLog& log_;
    CardTally* tally_;
    ServiceGate* gate_;
};

}  // namespace qel
