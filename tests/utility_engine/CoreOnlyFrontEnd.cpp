// A front end with no widget at all: the smallest OperatorPanel, over plain values, driving
// one card's test run through the controller against the scripted PC/SC service. It shows
// that the engine needs nothing beyond Qt Core, and that a front end other than the window
// fits in a screenful. Exits 0 when the card passed.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "control/StatusTexts.h"
#include "control/TestController.h"
#include "fake_pcsc.h"

namespace {

class PlainPanel : public qel::OperatorPanel {
  public:
    qel::Verdict verdict = qel::Verdict::None;
    QString reader;
    int selected = -1;

    void setCycleStatus(const qel::CycleStatus& status) override {
        std::printf("%s\n", qPrintable(qel::StatusText(status)));
    }
    void setVerdict(qel::Verdict v) override { verdict = v; }
    void setPerformanceText(const QString&) override {}
    void setDecTimeText(const QString&) override {}
    void setCountdownRowVisible(bool) override {}
    void repaintResults() override {}
    void clearReaderItems() override { selected = -1; }
    void addReaderItem(const QString& text, const QString&) override {
        if (reader.isEmpty()) reader = text;
    }
    void setReaderSelectedIndex(int index) override { selected = index; }
    int readerSelectedIndex() const override { return selected; }
    QString readerText() const override { return reader; }
    QString waitTimeText() const override { return QStringLiteral("0"); }
    QString autoReloadDelayText() const override { return QStringLiteral("20"); }
    QString loopCountText() const override { return QStringLiteral("3"); }
    void setLoopCountText(const QString&) override {}
    bool autoReloadChecked() const override { return false; }
    bool autoSaveChecked() const override { return false; }
    bool loopNonStopChecked() const override { return false; }
    bool cardDrawChecked() const override { return true; }
    bool powerDownChecked() const override { return true; }
    void showErrorReport(const QString& message) override {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
    void showUtilityMessage(const QString& text) override { showErrorReport(text); }
    void showNotice(const QString& text) override { showErrorReport(text); }
    bool saveDialogOpen() const override { return false; }
    QString saveDialogFileName() const override { return QStringLiteral("TestResult_0001.log"); }
    void setSaveDialogStoredName(const QString&) override {}
    [[noreturn]] void exitProgram(int code) override { std::exit(code); }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    fake_pcsc_reset();
    fake_pcsc_add_reader("Acme KVR480 00 00", 1);

    PlainPanel panel;
    qel::TestController controller(panel, qel::TestCardPin::Default());
    controller.open();
    panel.setReaderSelectedIndex(0);
    controller.chooseReader();
    controller.lookForCard();
    controller.countDown();
    controller.close();
    std::printf("%s\n", qPrintable(qel::VerdictText(panel.verdict)));
    return panel.verdict == qel::Verdict::Pass ? 0 : 1;
}
