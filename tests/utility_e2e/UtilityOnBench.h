// The engine with its real timers and the event loop, against a private pcscd with two
// virtual readers and virtual cards. Each test has a bench and a working folder of its own:
// result files, "Readername.txt" and the library's trace file belong to the current folder.
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakePanel.h"
#include "VirtualBench.h"
#include "control/MessageLog.h"
#include "control/TestController.h"

namespace qel::e2e {

// FakePanel that also keeps every text of the auto-reload row and counts the window
// resets (TestController::reset, the only routine that empties the reader list).
class BenchPanel : public FakePanel {
  public:
    int windowResets = 0;
    QStringList decTimeTexts;

    void clearReaderItems() override {
        ++windowResets;
        FakePanel::clearReaderItems();
    }
    void setDecTimeText(const QString& text) override {
        decTimeTexts.append(text);
        FakePanel::setDecTimeText(text);
    }
};

// The message log as pages, the lines between two clearings. While it waits for a card
// the engine clears the log every 400 ms, and again after each removal, so a test reads
// the lines of a run from here and not from the log, which may be gone by then.
class LogPages {
  public:
    explicit LogPages(const MessageLog& log);

    int clearings() const { return clearings_; }
    // The latest page that holds this line; empty when none does.
    QStringList lastWith(const QString& line) const;
    int pagesWith(const QString& line) const;

  private:
    QObject context_;
    QList<QStringList> pages_{QStringList{}};
    int clearings_ = 0;
};

extern const QString kPowerUpFailed;

// The P1 byte of every "Send Data: " line of this instruction on a page, in order.
std::vector<int> RecordNumbersSent(const QStringList& page, const QString& ins);
// The bytes of a "Send Data: " or "Receive Data: " line.
QByteArray TracedBytes(const QString& line);
// "%02X " for every byte: the way the log writes them.
QString HexText(const QByteArray& bytes);
// The 64-byte pattern that the record commands write.
QByteArray RecordPattern();

class UtilityOnBench : public ::testing::Test {
  protected:
    static constexpr int kDeadlineMs = 15000;

    void SetUp() override;
    void TearDown() override;

    // Runs the event loop until `done` holds or the deadline passes; the failure names
    // `what` and shows where the utility stood.
    ::testing::AssertionResult waitFor(const char* what, const std::function<bool()>& done,
                                       int timeoutMs = kDeadlineMs);

    // Start-up, then the operator picks the reader of `slot`.
    void startWithReader(int slot);
    // The removal watch starts at the end of every test run that got past the power-up.
    ::testing::AssertionResult awaitRunEnd();
    // Takes the card out and waits until the removal watch has handed back to detection.
    ::testing::AssertionResult removeCard(int slot);
    // The commands that the card now in `slot` has received, as its own log shows them.
    std::vector<std::string> cardCommands(int slot) const;

    TestController& controller() { return *controller_; }
    TestState& state() { return controller_->state(); }
    const QStringList& logLines() const { return controller_->messageLog().lines(); }

    BenchPanel panel;
    test::VirtualBench bench;
    std::unique_ptr<LogPages> log;

  private:
    QTemporaryDir folder_;
    QString previousFolder_;
    std::unique_ptr<TestController> controller_;
};

}  // namespace qel::e2e
