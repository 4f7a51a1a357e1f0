#pragma once

#include <cstdint>

#include "core/PinSetting.h"
#include "core/TestState.h"

namespace qel {

class ApduExchange;
class OperatorPanel;

// The seven card commands of the test. Each loads its template into the Command buffer,
// runs the exchange sequence (two lines in the message log) and returns the Return code,
// which it also leaves in lReturn. The status word never decides success.
class CommandScript {
  public:
    static constexpr int32_t kLastRecord = 24;

    CommandScript(TestState& state, ApduExchange& exchange, OperatorPanel& panel,
                  const TestCardPin& pin);

    int32_t SelectPF();
    int32_t SelectDF();
    int32_t SelectEF();
    int32_t VerifyPin();
    int32_t WriteRec();
    // Both read the loop count text at every call: above 1 the record number goes into
    // P1 (and ReadRec moves on to the next record, 24 wrapping to 1). Text that is no
    // whole number throws before anything is sent or traced.
    int32_t UpdateRec();
    int32_t ReadRec();

  private:
    int32_t LoopCountText() const;

    TestState& state_;
    ApduExchange& exchange_;
    OperatorPanel& panel_;
    TestCardPin pin_;
};

}  // namespace qel
