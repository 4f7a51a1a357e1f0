#pragma once

#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/EngineContext.h"
#include "engine/PinSetting.h"

namespace qel {

class ApduExchange;
class AutoReload;
class CardRecorder;
class CommandScript;
class PseLoop;
class ReaderDiscovery;
class ResultSaver;

// The road of one card: detection, the count-down, power-up with the ATR, the command
// script (or the PSE loop) with its verdict and time, and the wait for the card's removal.
class CardCycle {
  public:
    CardCycle(EngineContext& context, ReaderDiscovery& discovery, ResultSaver& saver,
              AutoReload& autoReload, CardRecorder& recorder, const TestCardPin& pin);
    ~CardCycle();

    QTimer& waitTimeTimer() { return *waitTimeTimer_; }
    QTimer& cardDetectTimer() { return *cardDetectTimer_; }
    QTimer& cardDrawTimer() { return *cardDrawTimer_; }
    QTimer& pseLoopTimer() { return *pseLoopTimer_; }

    // With PSE loop mode on, a test run that has powered the card up and logged its ATR
    // starts PseLoopTimer instead of the command script.
    void setPseLoopMode(bool on) { pseLoopMode_ = on; }
    bool pseLoopMode() const { return pseLoopMode_; }

    void CardDetectTimerTimer();
    void WaitTimeTimerTimer();
    void CardDrawTimerTimer();
    void PseLoopTimerTimer();
    void TestLoopEditChange();

    // Whether the reader powered up last still holds its card; see ReaderDiscovery.
    int32_t ModemStatus(int32_t* cardPresent);

    // A reader was accepted: waits for a card in it, whatever the cycle was doing.
    void startDetection();
    void stopTimers();

    CommandScript& script() { return *script_; }

  private:
    void showCountdown(int32_t seconds);
    void showVerdict(Verdict verdict);
    void showSeconds(double seconds);
    // The card's verdict as it stands on the panel now is its last.
    void finishCard();
    int32_t runCommandScript(int64_t* start, int64_t* end);
    void powerDown();
    bool serviceLostOn(int32_t listingCode);

    EngineContext& context_;
    ReaderDiscovery& discovery_;
    ResultSaver& saver_;
    AutoReload& autoReload_;
    CardRecorder& recorder_;
    std::unique_ptr<ApduExchange> exchange_;
    std::unique_ptr<CommandScript> script_;
    std::unique_ptr<PseLoop> pseLoop_;

    QTimer* waitTimeTimer_;
    QTimer* cardDetectTimer_;
    QTimer* cardDrawTimer_;
    QTimer* pseLoopTimer_;

    bool pseLoopMode_ = false;
    // The full PC/SC name of the reader whose card was powered up last, which the removal
    // watch follows.
    std::string poweredReader_;
    // What the panel shows of the card under test, for its outcome.
    Verdict shownVerdict_ = Verdict::None;
    QString shownSecondsText_;
    double shownSeconds_ = 0.0;
};

}  // namespace qel
