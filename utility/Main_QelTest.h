#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <optional>

#include "control/OperatorPanel.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QFileDialog;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMoveEvent;
class QPlainTextEdit;
class QPushButton;
class QResizeEvent;
class QShowEvent;
class QTimer;

class HangingCallPump;

namespace qel {
class MessageLogView;
class TestCardPin;
class TestController;
}  // namespace qel

// The operator's window. It holds the controls, routes their events to the test controller
// and lets the controller read the settings and show its outputs through OperatorPanel;
// everything the bench decides lives in the controller.
class TForm1 : public QWidget, public qel::OperatorPanel {
    Q_OBJECT

  public:
    // Builds every control and raises the creation event (FormCreate) before returning, so
    // the window can be shown right afterwards. The creation event may end the program.
    explicit TForm1(const qel::TestCardPin& pin, QWidget* parent = nullptr);
    ~TForm1() override;

    qel::TestController* controller() const { return controller_; }

    // The program's icon, the resource MAINICON.
    static QIcon applicationIcon();
    // The application's default error report: the error's text under the application's
    // title with an error icon, over `owner` when there is one. Returns when it is closed.
    static void showDefaultErrorReport(const QString& message, QWidget* owner);
    // The utility's own message box: caption "QEL SUT Utility", one OK button, no owner.
    // Returns when it is closed.
    static void showUtilityBox(const QString& text);

    // The outer size the window is drawn for, frame included.
    static constexpr int kOuterWidth = 537;
    static constexpr int kOuterHeight = 576;

    // Controls on the window, in the order they are created.
    QLabel* Label1 = nullptr;
    QComboBox* ReaderComboBox = nullptr;
    QLineEdit* CurrentStateEdit = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label5 = nullptr;
    QCheckBox* CardDrawCheckBox = nullptr;
    QCheckBox* PowerDownCheckBox = nullptr;
    QCheckBox* PowerIfsdCheckBox = nullptr;
    QLineEdit* PseDelayEdit = nullptr;
    QLineEdit* NadEdit = nullptr;
    QPushButton* LogToFileBitBtn = nullptr;
    QPlainTextEdit* MsgRichEdit = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* TestResultEdit = nullptr;
    QLineEdit* PerformanceEdit = nullptr;
    QPushButton* ReloadBitBtn = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label11 = nullptr;
    QCheckBox* AutoConnectCheckBox = nullptr;
    QLineEdit* AutoConnectWaitTimeEdit = nullptr;
    QLineEdit* WaitTimeEdit = nullptr;
    QCheckBox* AutoSaveCheckBox = nullptr;
    QLineEdit* TestLoopEdit = nullptr;
    QCheckBox* TestLoopCheckBox = nullptr;
    QFrame* Panel4 = nullptr;
    QLabel* Label10 = nullptr;
    QLineEdit* DecTimeEdit = nullptr;

    QFileDialog* SutSaveDialog = nullptr;

    // The six timers belong to the controller; these point at them.
    QTimer* WaitTimeTimer = nullptr;
    QTimer* CardDetectTimer = nullptr;
    QTimer* CardDrawTimer = nullptr;
    QTimer* PseLoopTimer = nullptr;
    QTimer* ReaderDetectTimer = nullptr;
    QTimer* DecTimeTimer = nullptr;

    // Runs the save-file dialog modally in answer to "Save Result".
    void LogToFileBitBtnClick();

    // qel::OperatorPanel
    void setCycleStatus(const qel::CycleStatus& status) override;
    void showSaveNote(const qel::SaveNote& note) override;
    // "PASS" in red, "FAILED" in navy, nothing for Verdict::None.
    void setVerdict(qel::Verdict verdict) override;
    void setPerformanceText(const QString& text) override;
    void repaintResults() override;
    void eventHandled() override;
    // While a card does not answer, the status line says so, the log shows what went and
    // came up to the command that waits, and the close button is heard (see closeEvent).
    void callHangs(bool hangs) override;
    void setDecTimeText(const QString& text) override;
    void setCountdownRowVisible(bool visible) override;
    void clearReaderItems() override;
    void addReaderItem(const QString& text, const QString& fullName) override;
    void setReaderSelectedIndex(int index) override;
    int readerSelectedIndex() const override;
    QString readerText() const override;
    QString waitTimeText() const override;
    QString autoReloadDelayText() const override;
    QString loopCountText() const override;
    void setLoopCountText(const QString& text) override;
    bool autoReloadChecked() const override;
    bool autoSaveChecked() const override;
    bool loopNonStopChecked() const override;
    bool cardDrawChecked() const override;
    bool powerDownChecked() const override;
    void showErrorReport(const QString& message) override;
    void showUtilityMessage(const QString& text) override;
    // A box without a modal loop, over the window: the test goes on while it is up.
    void showNotice(const QString& text) override;
    bool saveDialogOpen() const override;
    QString saveDialogFileName() const override;
    void setSaveDialogStoredName(const QString& name) override;
    [[noreturn]] void exitProgram(int code) override;

    // Whether the auto-reload countdown row is shown.
    bool countdownRowVisible() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void createControls();
    void createPanel1();
    void createPanel2();
    void createPanel3();
    void createPanel4();
    void createSaveDialog();
    void chainTabOrder();
    void connectEvents();
    // The window's events under the names its design gives them, each handed to the test
    // logic's routine for it.
    void FormCreate();
    void FormClose();
    void ReaderComboBoxChange();
    void ReloadBitBtnClick();
    void AutoConnectCheckBoxClick();
    void TestLoopEditChange();
    void SutSaveDialogClose();
    void onReaderTextEdited(const QString& text);
    void syncReaderToolTip();
    void onSaveDialogAccepted();
    void showLaterAtNextTurn();
    void showWhatChanged();
    void fitOuterSize();
    void layoutLog();
    // Whether an Enter press is a held key's repeat.
    bool isEnterRepeat(const QKeyEvent& key) const;

    qel::TestController* controller_ = nullptr;
    // What the test logic writes many times in one event reaches the controls once, when
    // the event is over or a non-stop run refreshes the window (see eventHandled).
    qel::MessageLogView* logView_ = nullptr;
    HangingCallPump* hangPump_ = nullptr;
    // A call hangs now, with the status line it replaced; and whether the window was asked
    // to close meanwhile, which it does once the call returns.
    bool callHangs_ = false;
    qel::CycleStatus statusBeforeHang_;
    bool closeWhenCallReturns_ = false;
    std::optional<QString> performanceLater_;
    QTimer* nextTurn_ = nullptr;
    QElapsedTimer sinceRefresh_;
    QString storedFileName_;
    // The cycle's state the status line stands for, and whether a save's note covers it
    // until that state changes.
    qel::CycleStatus shownStatus_;
    bool saveNoteShown_ = false;
    bool dialogRunning_ = false;
    // The time of Enter's last release, as the platform stamped it.
    quint64 enterReleasedAt_ = 0;
    bool shownOnce_ = false;
    bool operatorSized_ = false;
    QSize fittedClientSize_;
};

// The one main window of the program, set by the program entry.
extern TForm1* Form1;
