#pragma once

#include <cstdint>

#include "control/PinSetting.h"
#include "control/TestState.h"

namespace qel {

class ApduExchange;

// The seven card commands of the test. Each loads its template into the Command buffer,
// runs the exchange sequence (two lines in the message log) and returns the Return code,
// which the exchange also leaves in lReturn. The status word never decides success.
class CommandScript {
  public:
    static constexpr int32_t kLastRecord = 24;

    // `recordNumber` is the record the record commands use next (the record's RecordNumber).
    CommandScript(CommandTemplates& commands, int32_t& recordNumber, ApduExchange& exchange,
                  const TestCardPin& pin);

    int32_t SelectPF();
    int32_t SelectDF();
    int32_t SelectEF();
    int32_t VerifyPin();
    int32_t WriteRec();
    // Both take the loop count as the operator's field holds it at this call: above 1 the
    // record number goes into P1 (and ReadRec moves on to the next record, 24 wrapping to 1).
    int32_t UpdateRec(int32_t loopCount);
    int32_t ReadRec(int32_t loopCount);

  private:
    CommandTemplates& commands_;
    int32_t& recordNumber_;
    ApduExchange& exchange_;
    TestCardPin pin_;
};

}  // namespace qel
