// The window's side of qel::OperatorPanel: what the test logic reads from and shows in the
// controls. Changes made here raise no control event unless the interface says so.

#include "Main_QelTest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "HangingCallPump.h"
#include "MessageLogView.h"
#include "control/StatusTexts.h"

namespace {

const QColor kPassColor(255, 0, 0);
const QColor kFailedColor(0, 0, 128);

}  // namespace

void TForm1::setCycleStatus(const qel::CycleStatus& status) {
    // The removal watch tells its state again every 400 ms: a save's note must outlast that.
    if (saveNoteShown_ && status == shownStatus_) return;
    saveNoteShown_ = false;
    shownStatus_ = status;
    CurrentStateEdit->setText(qel::StatusText(status));
}

void TForm1::showSaveNote(const qel::SaveNote& note) {
    saveNoteShown_ = true;
    CurrentStateEdit->setText(qel::SaveNoteText(note));
}

void TForm1::setVerdict(qel::Verdict verdict) {
    // Set again after every repetition of a run: the same text is laid out only once, and
    // the same colour costs no restyle. Emptying the field leaves its colour as it was.
    const QString text = qel::VerdictText(verdict);
    if (verdict != qel::Verdict::None) {
        const QColor& color = verdict == qel::Verdict::Pass ? kPassColor : kFailedColor;
        QPalette palette = TestResultEdit->palette();
        if (palette.color(QPalette::Text) != color) {
            palette.setColor(QPalette::Text, color);
            TestResultEdit->setPalette(palette);
        }
    }
    if (TestResultEdit->text() != text) TestResultEdit->setText(text);
}

void TForm1::setPerformanceText(const QString& text) {
    // Set after every repetition of a run, and seen only once the run lets the window paint.
    performanceLater_ = text;
    showLaterAtNextTurn();
}

void TForm1::repaintResults() {
    // A non-stop run calls this after every repetition and keeps the event loop from running
    // until the card leaves. The operator cannot follow more than a few refreshes a second.
    constexpr qint64 kRefreshIntervalMs = 100;
    if (sinceRefresh_.isValid() && sinceRefresh_.elapsed() < kRefreshIntervalMs) return;
    sinceRefresh_.start();
    showWhatChanged();
    // The text area shows or hides its scroll bars through a queued call that its new
    // length posted; delivered here, the queue stays short however long the run. Nothing
    // else is delivered: input and timer ticks wait for the event loop.
    QCoreApplication::sendPostedEvents(MsgRichEdit, QEvent::MetaCall);
    // Painting one control paints whatever else in the window has changed as well.
    TestResultEdit->repaint();
    PerformanceEdit->repaint();
}

void TForm1::eventHandled() {
    showWhatChanged();
}

void TForm1::callHangs(bool hangs) {
    if (hangs) {
        if (!std::exchange(callHangs_, true)) {
            statusBeforeHang_ = shownStatus_;
            if (!closeWhenCallReturns_) setCycleStatus({qel::CycleState::AwaitingCardAnswer});
        }
        showWhatChanged();
        hangPump_->pass();
        return;
    }
    callHangs_ = false;
    // A card that was only slow leaves the status line as it was.
    if (shownStatus_.state == qel::CycleState::AwaitingCardAnswer) {
        setCycleStatus(statusBeforeHang_);
    }
    if (closeWhenCallReturns_) QTimer::singleShot(0, this, &QWidget::close);
}

void TForm1::showLaterAtNextTurn() {
    // Normally the end of the event shows it first; this covers changes made outside events.
    if (!nextTurn_->isActive()) nextTurn_->start();
}

void TForm1::showWhatChanged() {
    nextTurn_->stop();
    logView_->flush();
    if (performanceLater_) {
        PerformanceEdit->setText(*performanceLater_);
        performanceLater_.reset();
    }
}

void TForm1::setDecTimeText(const QString& text) {
    DecTimeEdit->setText(text);
}

void TForm1::setCountdownRowVisible(bool visible) {
    Panel4->setVisible(visible);
}
bool TForm1::countdownRowVisible() const {
    return !Panel4->isHidden();
}

void TForm1::clearReaderItems() {
    // Emptying the list empties the text line as well.
    const QSignalBlocker blocker(ReaderComboBox);
    ReaderComboBox->clear();
    syncReaderToolTip();
}

void TForm1::addReaderItem(const QString& text, const QString& fullName) {
    // A combo box selects the first entry added to an empty list; the list box keeps its
    // selection and its text instead.
    const QSignalBlocker blocker(ReaderComboBox);
    const int index = ReaderComboBox->currentIndex();
    const QString shown = ReaderComboBox->currentText();
    ReaderComboBox->addItem(text);
    ReaderComboBox->setItemData(ReaderComboBox->count() - 1, fullName, Qt::ToolTipRole);
    ReaderComboBox->setCurrentIndex(index);
    ReaderComboBox->setEditText(shown);
}

void TForm1::setReaderSelectedIndex(int index) {
    const QSignalBlocker blocker(ReaderComboBox);
    ReaderComboBox->setCurrentIndex(index);
    syncReaderToolTip();
}

int TForm1::readerSelectedIndex() const {
    return ReaderComboBox->currentIndex();
}
QString TForm1::readerText() const {
    return ReaderComboBox->currentText();
}

QString TForm1::waitTimeText() const {
    return WaitTimeEdit->text();
}
QString TForm1::autoReloadDelayText() const {
    return AutoConnectWaitTimeEdit->text();
}
QString TForm1::loopCountText() const {
    return TestLoopEdit->text();
}
void TForm1::setLoopCountText(const QString& text) {
    TestLoopEdit->setText(text);
}

bool TForm1::autoReloadChecked() const {
    return AutoConnectCheckBox->isChecked();
}
bool TForm1::autoSaveChecked() const {
    return AutoSaveCheckBox->isChecked();
}
bool TForm1::loopNonStopChecked() const {
    return TestLoopCheckBox->isChecked();
}
bool TForm1::cardDrawChecked() const {
    return CardDrawCheckBox->isChecked();
}
bool TForm1::powerDownChecked() const {
    return PowerDownCheckBox->isChecked();
}

void TForm1::showErrorReport(const QString& message) {
    showDefaultErrorReport(message, this);
}

void TForm1::showDefaultErrorReport(const QString& message, QWidget* owner) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message,
                    QMessageBox::Ok, owner);
    box.setObjectName(QStringLiteral("ErrorReport"));
    box.exec();
}

void TForm1::showUtilityMessage(const QString& text) {
    showUtilityBox(text);
}

void TForm1::showUtilityBox(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("QEL SUT Utility"), text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("UtilityMessage"));
    box.exec();
}

void TForm1::showNotice(const QString& text) {
    QList<QPoint> taken;
    for (const QMessageBox* other : findChildren<QMessageBox*>(QStringLiteral("Notice"))) {
        if (other->isVisible()) taken.append(other->pos());
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(), text,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("Notice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    // Each box centres itself over the window: one still up would hide the ones beneath it
    // exactly. A new one steps down and right to the first place no other one holds.
    constexpr int kCascadeStep = 24;
    QPoint place = box->pos();
    while (taken.contains(place)) place += QPoint(kCascadeStep, kCascadeStep);
    box->move(place);
}

bool TForm1::saveDialogOpen() const {
    return dialogRunning_;
}

QString TForm1::saveDialogFileName() const {
    return dialogRunning_ ? SutSaveDialog->selectedFiles().value(0) : storedFileName_;
}

void TForm1::setSaveDialogStoredName(const QString& name) {
    storedFileName_ = name;
}

void TForm1::exitProgram(int code) {
    // A plain process exit: open files are flushed and closed, and no handler runs after it.
    std::fflush(nullptr);
    std::exit(code);
}
