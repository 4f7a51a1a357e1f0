// The test cycle of TestController: card detection, countdown and test run, removal watch,
// and the PSE loop's tick.
#include <QColor>
#include <cstdio>
#include <limits>

#include "commands/ApduExchange.h"
#include "commands/CommandScript.h"
#include "commands/PseLoop.h"
#include "core/Conversions.h"
#include "core/MessageLog.h"
#include "core/ReaderChoice.h"
#include "core/StatusTexts.h"
#include "core/TestController.h"

namespace qel {

namespace {

const QColor kPassColor(255, 0, 0);
const QColor kFailColor(0, 0, 128);
constexpr int kNonStopLogLimit = 256;
constexpr uint32_t kShortestAtr = 2;

}  // namespace

void TestController::setVerdict(bool passed) {
    panel_.setTestResultFontColor(passed ? kPassColor : kFailColor);
    panel_.setTestResultText(passed ? QStringLiteral("PASS") : QStringLiteral("FAILED"));
}

void TestController::showCountdown(int32_t seconds) {
    std::snprintf(state_.StatusText.data(), state_.StatusText.size(), "%d Sec", seconds);
    panel_.setStatusLine(QString::fromLatin1(state_.StatusText.data()));
}

bool TestController::serviceLostOn(int32_t listingCode) {
    // Any other listing failure may pass by itself (no reader attached, for one).
    if (listingCode != XBR_PCSC_SCARDLISTREADERS_ERR) return false;
    serviceLost_ = true;
    cardDetectTimer_->stop();
    waitTimeTimer_->stop();
    cardDrawTimer_->stop();
    pseLoopTimer_->stop();
    // The connection died with the service. Releasing it could only fail, and the failure
    // would land in the next card's log at its power-up.
    state_.hCard = 0;
    panel_.setStatusLine(ServiceLostText());
    saveUnsavedCardLog();
    return true;
}

void TestController::CardDetectTimerTimer() {
    handle([&] {
        clearCardLog();
        state_.lReturn = ListReader_WIN(state_.hContext, state_.ReaderList.data(),
                                        state_.ReaderStates.data(), &state_.ReaderCount);
        if (state_.lReturn != XBR_SUCCESS) {
            logReturnCodeName();
            serviceLostOn(state_.lReturn);
            return;
        }
        const ReaderEntry* entry = selectedReader();
        if (entry == nullptr || entry->dwCardPresent == 0) return;

        cardDetectTimer_->stop();
        const int32_t waitTime = StrToInt(panel_.waitTimeText());
        state_.CountDown =
            waitTime == std::numeric_limits<int32_t>::min() ? waitTime : waitTime - 1;
        showCountdown(state_.CountDown);
        waitTimeTimer_->start();
    });
}

int32_t TestController::runCommandScript(int64_t* start, int64_t* end) {
    for (auto command : {&CommandScript::SelectPF, &CommandScript::VerifyPin,
                         &CommandScript::SelectDF, &CommandScript::SelectEF}) {
        state_.lReturn = ((*script_).*command)();
        if (state_.lReturn != XBR_SUCCESS) return state_.lReturn;
    }
    for (int32_t j = 0; j < state_.LoopCount;) {
        for (auto command : {&CommandScript::UpdateRec, &CommandScript::ReadRec}) {
            state_.lReturn = ((*script_).*command)();
            if (state_.lReturn != XBR_SUCCESS) {
                setVerdict(false);
                return state_.lReturn;
            }
        }
        setVerdict(true);
        panel_.setPerformanceText(FormatGeneral(Zarnek_Time(start, end, 0)));
        if (panel_.loopNonStopChecked()) {
            panel_.repaintResults();
            if (log_->lineCount() > kNonStopLogLimit) log_->clear();
        } else {
            ++j;
        }
    }
    return state_.lReturn;
}

void TestController::powerDown() {
    state_.lReturn = CloseReader_WIN(state_.hCard);
    if (state_.lReturn != XBR_SUCCESS) {
        logReturnCodeName();  // hCard keeps its value
    } else {
        state_.hCard = 0;
    }
}

void TestController::WaitTimeTimerTimer() {
    handle([&] {
        if (state_.CountDown > 0) {
            --state_.CountDown;
            showCountdown(state_.CountDown);
            return;
        }
        setVerdict(false);
        // Stopped before the delay is read: a delay that is no whole number is then
        // reported once and the cycle waits, instead of failing again every second.
        waitTimeTimer_->stop();
        state_.AutoReloadCountDown = StrToInt(panel_.autoReloadDelayText());
        decTimeTimer_->start();

        const ReaderEntry* entry = selectedReader();
        if (entry == nullptr) {
            // No list entry stands for the reader any more: nothing to power up.
            panel_.setStatusLine(
                QStringLiteral("Initial Reader Failed. Select reader again please."));
            return;
        }
        // A pass, a short ATR or a PSE loop leaves its connection open. pcsc-lite keeps
        // such a handle holding the reader exclusively even after its card has gone, and
        // would refuse this power-up as a sharing violation: release it first. It belongs
        // to the card before, so a failure to release it is not this card's to log.
        if (state_.hCard != 0) {
            CloseReader_WIN(state_.hCard);
            state_.hCard = 0;
        }
        poweredReader_ = FullReaderName(*entry);
        state_.AtrLength = kAtrCapacity;
        state_.lReturn = InitReader_WIN(state_.hContext, entry->szReader, &state_.hCard,
                                        &state_.dwActiveProtocol, &state_.dwState,
                                        state_.AtrBuffer.data(), &state_.AtrLength);
        if (state_.lReturn != XBR_SUCCESS) {
            logReturnCodeName();
            panel_.setStatusLine(
                QStringLiteral("Initial Reader Failed. Select reader again please."));
            return;
        }
        cardLogUnsaved_ = true;
        if (state_.AtrLength > kShortestAtr) {
            char atrLine[kAtrCapacity * 3 + 1];
            AppendHexDump(atrLine, state_.AtrBuffer.data(),
                          std::min(state_.AtrLength, kAtrCapacity), false);
            log_->appendLine(QStringLiteral("ATR:"));
            log_->appendLine(atrLine);

            if (pseLoopMode_) {
                // A fresh power-up starts the loop over with the SELECT; no verdict applies.
                state_.PseRound = 0;
                panel_.setTestResultText(QString());
                pseLoopTimer_->start();
                return;
            }
            int64_t start = 0;
            int64_t end = 0;
            Zarnek_Time(&start, &end, 1);
            if (runCommandScript(&start, &end) != XBR_SUCCESS) {
                logReturnCodeName();
                powerDown();
            }
        }
        cardDrawTimer_->start();
    });
}

void TestController::CardDrawTimerTimer() {
    handle([&] {
        int32_t cardPresent = 0;
        if (ModemStatus(&cardPresent) != XBR_SUCCESS) {
            logReturnCodeName();
            serviceLostOn(state_.lReturn);
            return;
        }
        if (cardPresent != 0) {
            panel_.setStatusLine(QStringLiteral("Remove the card please !!!"));
            return;
        }
        panel_.setStatusLine(QStringLiteral("Detecting Card ......."));
        if (panel_.autoSaveChecked()) saveCardLog();

        clearCardLog();
        panel_.setPerformanceText(QString());
        panel_.setTestResultText(QString());
        panel_.setDecTimeText(QString());
        decTimeTimer_->stop();
        state_.PseRound = 0;
        cardDrawTimer_->stop();
        cardDetectTimer_->start();
    });
}

void TestController::PseLoopTimerTimer() {
    handle([&] {
        if (panel_.cardDrawChecked()) {
            int32_t cardPresent = 1;
            state_.lReturn = ModemStatus(&cardPresent);
            if (state_.lReturn == XBR_SUCCESS && cardPresent == 0) {
                panel_.setStatusLine(QStringLiteral("Detecting Card ......."));
                cardDrawTimer_->start();
                pseLoopTimer_->stop();
                return;
            }
        }
        if (pseLoop_->Step(panel_.powerDownChecked())) {
            pseLoopTimer_->stop();
            cardDrawTimer_->start();
        }
    });
}

int32_t TestController::SelectPF() {
    return script_->SelectPF();
}
int32_t TestController::SelectDF() {
    return script_->SelectDF();
}
int32_t TestController::SelectEF() {
    return script_->SelectEF();
}
int32_t TestController::VerifyPin() {
    return script_->VerifyPin();
}
int32_t TestController::ReadRec() {
    return script_->ReadRec();
}
int32_t TestController::WriteRec() {
    return script_->WriteRec();
}
int32_t TestController::UpdateRec() {
    return script_->UpdateRec();
}

}  // namespace qel
