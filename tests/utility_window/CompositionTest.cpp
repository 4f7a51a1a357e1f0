// The window as the operator finds it after start: every control's kind, place, text, look
// and settings, the timers, the save dialog and the window itself.

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QValidator>
#include <QtTest>
#include <optional>

#include "WindowFixture.h"

using TimerMember = QTimer* TForm1::*;
Q_DECLARE_METATYPE(TimerMember)

namespace {

constexpr QRgb kLime = qRgb(0, 255, 0);
constexpr QRgb kAqua = qRgb(0, 255, 255);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kMaroon = qRgb(128, 0, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kActiveBorder = qRgb(180, 180, 180);
constexpr QRgb kNone = 0;  // no colour of its own

const char* const kAutoSaveHint =
    "Auto Save Smartcard Test  Result to log file from TestResult_0001.log to "
    "TestResult_9999.log";

// Text of a control as the operator reads it.
QString shownText(const QWidget* widget) {
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText();
    if (const auto* log = qobject_cast<const QPlainTextEdit*>(widget)) return log->toPlainText();
    const QVariant text = widget->property("text");
    return text.isValid() ? text.toString() : QString();
}

// The palette role that colours a control's text.
QPalette::ColorRole textRole(const QWidget* widget) {
    if (qobject_cast<const QPushButton*>(widget)) return QPalette::ButtonText;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)) {
        return QPalette::Text;
    }
    return QPalette::WindowText;
}

// Everything on the window that can be named, in the order the tests walk them.
QList<QWidget*> namedControls(const TForm1& form) {
    QList<QWidget*> controls;
    for (QWidget* child : form.findChildren<QWidget*>()) {
        if (child->window() == &form && !child->objectName().isEmpty() &&
            !child->objectName().startsWith(QLatin1String("qt_"))) {
            controls << child;
        }
    }
    return controls;
}

}  // namespace

class CompositionTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        // One supported reader without a card: discovery lists it and selects nothing, so
        // the status line and the log stay as the window was built.
        window_.emplace([] { fake_pcsc_add_reader("Acme KVR480 00 00", 0); });
    }
    void cleanup() { window_.reset(); }

    void controls_data();
    void controls();
    void fonts_data();
    void fonts();
    void everyTextFitsItsBox();
    void backgrounds_data();
    void backgrounds();
    void editSettings_data();
    void editSettings();
    void hints_data();
    void hints();
    void noOtherControlHasAHint();
    void checkBoxStates_data();
    void checkBoxStates();
    void hiddenAndDisabledPanels();
    void readerListAfterDiscovery();
    void countdownFieldTakesLongerTextsFromCode();
    void tabOrder();
    void timers_data();
    void timers();
    void saveDialog();
    void windowCaptionFlagsAndIcon();
    void outerSizeAndCentre();
    void resizingMovesNoControl_data();
    void resizingMovesNoControl();
    void focusStartsOnReaderList();

  private:
    std::optional<WindowUnderTest> window_;
};

void CompositionTest::controls_data() {
    QTest::addColumn<Member>("member");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");

    auto row = [](const char* name, Member member, const char* cls, const char* parent,
                  const char* text, QRect geometry) {
        QTest::newRow(name) << member << QString::fromLatin1(cls) << QString::fromLatin1(parent)
                            << QString::fromLatin1(text) << geometry;
    };
    row("Label1", MEMBER(Label1), "QLabel", "Form1", "STATUS  ", {7, 33, 71, 20});
    row("ReaderComboBox", MEMBER(ReaderComboBox), "QComboBox", "Form1", "Reader Select",
        {7, 7, 117, 21});
    row("CurrentStateEdit", MEMBER(CurrentStateEdit), "QLineEdit", "Form1", "", {77, 33, 444, 21});
    row("Panel1", MEMBER(Panel1), "QFrame", "Form1", "", {7, 59, 514, 86});
    row("LogToFileBitBtn", MEMBER(LogToFileBitBtn), "QPushButton", "Form1", "Save Result",
        {408, 7, 113, 21});
    row("MsgRichEdit", MEMBER(MsgRichEdit), "QPlainTextEdit", "Form1", "", {8, 208, 513, 337});
    row("Panel2", MEMBER(Panel2), "QFrame", "Form1", "", {8, 172, 513, 33});
    row("Label3", MEMBER(Label3), "QLabel", "Panel2", "Test Result    ", {8, 9, 80, 16});
    row("Label6", MEMBER(Label6), "QLabel", "Panel2", "Performance (Sec)   ", {232, 9, 121, 16});
    row("TestResultEdit", MEMBER(TestResultEdit), "QLineEdit", "Panel2", "", {88, 3, 137, 28});
    row("PerformanceEdit", MEMBER(PerformanceEdit), "QLineEdit", "Panel2", "", {352, 3, 161, 28});
    row("ReloadBitBtn", MEMBER(ReloadBitBtn), "QPushButton", "Form1", "Reload", {128, 7, 113, 21});
    row("Panel3", MEMBER(Panel3), "QFrame", "Form1", "", {8, 56, 513, 89});
    row("Label9", MEMBER(Label9), "QLabel", "Panel3", "Auto Reload Timer(Sec)", {286, 40, 113, 13});
    row("Label4", MEMBER(Label4), "QLabel", "Panel3", "Count Down Timer(Sec)", {285, 14, 113, 13});
    row("Label11", MEMBER(Label11), "QLabel", "Panel3", "Loop Count(1~99)", {313, 64, 86, 13});
    row("AutoConnectCheckBox", MEMBER(AutoConnectCheckBox), "QCheckBox", "Panel3", "Auto Reload",
        {6, 36, 118, 14});
    row("AutoConnectWaitTimeEdit", MEMBER(AutoConnectWaitTimeEdit), "QLineEdit", "Panel3", "8",
        {403, 36, 98, 21});
    row("WaitTimeEdit", MEMBER(WaitTimeEdit), "QLineEdit", "Panel3", "3", {403, 11, 98, 21});
    row("AutoSaveCheckBox", MEMBER(AutoSaveCheckBox), "QCheckBox", "Panel3", "Auto Save",
        {6, 10, 123, 23});
    row("TestLoopEdit", MEMBER(TestLoopEdit), "QLineEdit", "Panel3", "3", {403, 60, 98, 21});
    row("TestLoopCheckBox", MEMBER(TestLoopCheckBox), "QCheckBox", "Panel3", "Loop Non Stop",
        {6, 60, 115, 14});
    row("Panel4", MEMBER(Panel4), "QFrame", "Form1", "", {8, 145, 513, 27});
    row("Label10", MEMBER(Label10), "QLabel", "Panel4", "Auto Reload Count Down (Sec) ",
        {4, 6, 187, 16});
    row("DecTimeEdit", MEMBER(DecTimeEdit), "QLineEdit", "Panel4", "", {192, 3, 321, 21});
    row("Label2", MEMBER(Label2), "QLabel", "Panel1", "PSE Delay Time (ms)", {293, 10, 99, 13});
    row("Label5", MEMBER(Label5), "QLabel", "Panel1", "Slot", {374, 36, 18, 13});
    row("CardDrawCheckBox", MEMBER(CardDrawCheckBox), "QCheckBox", "Panel1", "Check Card Draw",
        {13, 10, 124, 14});
    row("PowerDownCheckBox", MEMBER(PowerDownCheckBox), "QCheckBox", "Panel1", "Power Down Routine",
        {13, 36, 118, 14});
    row("PowerIfsdCheckBox", MEMBER(PowerIfsdCheckBox), "QCheckBox", "Panel1", "Power Up IFSD On",
        {13, 62, 111, 14});
    row("PseDelayEdit", MEMBER(PseDelayEdit), "QLineEdit", "Panel1", "200", {403, 7, 98, 21});
    row("NadEdit", MEMBER(NadEdit), "QLineEdit", "Panel1", "0", {403, 33, 98, 21});
}

void CompositionTest::controls() {
    QFETCH(Member, member);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QWidget* control = member(**window_);
    QVERIFY(control != nullptr);
    QCOMPARE(control->objectName(), name);
    QCOMPARE((*window_)->findChild<QWidget*>(name), control);
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
    QCOMPARE(control->parentWidget()->objectName(), parentName);
    QCOMPARE(shownText(control), text);
    QCOMPARE(control->geometry(), geometry);
    if (auto* panel = qobject_cast<QFrame*>(control); panel && className == "QFrame") {
        QCOMPARE(panel->frameShape(), QFrame::Panel);
        QCOMPARE(panel->frameShadow(), QFrame::Raised);
    }
}

void CompositionTest::fonts_data() {
    QTest::addColumn<Member>("member");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<QRgb>("color");

    auto row = [](const char* name, Member member, int pixels, bool bold, bool italic,
                  bool underline, QRgb color) {
        QTest::newRow(name) << member << pixels << bold << italic << underline << color;
    };
    row("Label1", MEMBER(Label1), 16, false, false, false, kBlue);
    row("ReaderComboBox", MEMBER(ReaderComboBox), 11, false, false, false, kNone);
    row("CurrentStateEdit", MEMBER(CurrentStateEdit), 11, false, false, false, kBlack);
    row("LogToFileBitBtn", MEMBER(LogToFileBitBtn), 11, true, false, false, kBlue);
    row("MsgRichEdit", MEMBER(MsgRichEdit), 10, false, false, false, kNone);
    row("Label3", MEMBER(Label3), 13, false, false, false, kMaroon);
    row("Label6", MEMBER(Label6), 13, false, false, false, kMaroon);
    row("TestResultEdit", MEMBER(TestResultEdit), 16, true, true, false, kRed);
    row("PerformanceEdit", MEMBER(PerformanceEdit), 16, true, false, false, kBlack);
    row("ReloadBitBtn", MEMBER(ReloadBitBtn), 11, true, false, false, kBlue);
    row("Label9", MEMBER(Label9), 11, false, false, true, kBlue);
    row("Label4", MEMBER(Label4), 11, false, false, true, kBlue);
    row("Label11", MEMBER(Label11), 11, false, false, true, kBlue);
    row("AutoConnectCheckBox", MEMBER(AutoConnectCheckBox), 11, false, false, true, kBlue);
    row("AutoConnectWaitTimeEdit", MEMBER(AutoConnectWaitTimeEdit), 11, false, false, false, kNone);
    row("WaitTimeEdit", MEMBER(WaitTimeEdit), 11, false, false, false, kNone);
    row("AutoSaveCheckBox", MEMBER(AutoSaveCheckBox), 11, false, false, true, kBlue);
    row("TestLoopEdit", MEMBER(TestLoopEdit), 11, false, false, false, kNone);
    row("TestLoopCheckBox", MEMBER(TestLoopCheckBox), 11, false, false, true, kBlue);
    row("Label10", MEMBER(Label10), 13, false, false, false, kBlack);
    row("DecTimeEdit", MEMBER(DecTimeEdit), 11, false, false, false, kNone);
    row("Label2", MEMBER(Label2), 11, false, false, true, kBlue);
    row("Label5", MEMBER(Label5), 11, false, false, true, kBlue);
    row("CardDrawCheckBox", MEMBER(CardDrawCheckBox), 11, false, false, true, kBlue);
    row("PowerDownCheckBox", MEMBER(PowerDownCheckBox), 11, false, false, true, kBlue);
    row("PowerIfsdCheckBox", MEMBER(PowerIfsdCheckBox), 11, false, false, true, kBlue);
    row("PseDelayEdit", MEMBER(PseDelayEdit), 11, false, false, false, kNone);
    row("NadEdit", MEMBER(NadEdit), 11, false, false, false, kNone);
}

void CompositionTest::fonts() {
    QFETCH(Member, member);
    QFETCH(int, pixels);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QFETCH(QRgb, color);

    const QWidget* control = member(**window_);
    const QFont font = control->font();
    QCOMPARE(font.pixelSize(), pixels);
    QCOMPARE(font.bold(), bold);
    QCOMPARE(font.italic(), italic);
    QCOMPARE(font.underline(), underline);
    // The face in use is an installed one at the same pixel size.
    const QFontInfo shown(font);
    QVERIFY2(!shown.family().isEmpty(), "no installed face");
    QCOMPARE(shown.pixelSize(), pixels);
    if (color != kNone) {
        QCOMPARE(control->palette().color(textRole(control)), QColor(color));
    }
}

void CompositionTest::everyTextFitsItsBox() {
    for (const QWidget* control : namedControls(**window_)) {
        QString text;
        int room = 0;
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            text = label->text();
            room = label->contentsRect().width();
        } else if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
            text = box->text();
            QStyleOptionButton option;
            option.initFrom(box);
            room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
        } else {
            continue;
        }
        const QFontMetrics metrics(control->font());
        QVERIFY2(metrics.horizontalAdvance(text) <= room, qPrintable(control->objectName()));
        QCOMPARE(QFontInfo(control->font()).pixelSize(), control->font().pixelSize());
    }
}

void CompositionTest::backgrounds_data() {
    QTest::addColumn<Member>("member");
    QTest::addColumn<QRgb>("ground");

    auto row = [](const char* name, Member member, QRgb ground) {
        QTest::newRow(name) << member << ground;
    };
    row("Label1", MEMBER(Label1), kLime);
    row("CurrentStateEdit", MEMBER(CurrentStateEdit), kAqua);
    row("Label3", MEMBER(Label3), kLime);
    row("Label6", MEMBER(Label6), kLime);
    row("TestResultEdit", MEMBER(TestResultEdit), kAqua);
    row("PerformanceEdit", MEMBER(PerformanceEdit), kAqua);
    row("Label4", MEMBER(Label4), kActiveBorder);
    row("Label10", MEMBER(Label10), kLime);
    row("DecTimeEdit", MEMBER(DecTimeEdit), kAqua);
    row("Label2", MEMBER(Label2), kActiveBorder);
    row("CardDrawCheckBox", MEMBER(CardDrawCheckBox), kActiveBorder);
    row("PowerIfsdCheckBox", MEMBER(PowerIfsdCheckBox), kActiveBorder);
    // These show the window's own ground.
    row("Label9", MEMBER(Label9), kNone);
    row("Label11", MEMBER(Label11), kNone);
    row("Label5", MEMBER(Label5), kNone);
    row("AutoConnectCheckBox", MEMBER(AutoConnectCheckBox), kNone);
    row("AutoSaveCheckBox", MEMBER(AutoSaveCheckBox), kNone);
    row("TestLoopCheckBox", MEMBER(TestLoopCheckBox), kNone);
    row("PowerDownCheckBox", MEMBER(PowerDownCheckBox), kNone);
}

void CompositionTest::backgrounds() {
    QFETCH(Member, member);
    QFETCH(QRgb, ground);

    const QWidget* control = member(**window_);
    if (qobject_cast<const QLineEdit*>(control)) {
        QCOMPARE(control->palette().color(QPalette::Base), QColor(ground));
        return;
    }
    QCOMPARE(control->autoFillBackground(), ground != kNone);
    if (ground != kNone) QCOMPARE(control->palette().color(QPalette::Window), QColor(ground));
}

void CompositionTest::editSettings_data() {
    QTest::addColumn<Member>("member");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("maxLength");

    constexpr int kUnlimited = 32767;
    auto row = [](const char* name, Member member, bool readOnly, int maxLength) {
        QTest::newRow(name) << member << readOnly << maxLength;
    };
    row("CurrentStateEdit", MEMBER(CurrentStateEdit), true, kUnlimited);
    row("TestResultEdit", MEMBER(TestResultEdit), true, kUnlimited);
    row("PerformanceEdit", MEMBER(PerformanceEdit), true, kUnlimited);
    row("AutoConnectWaitTimeEdit", MEMBER(AutoConnectWaitTimeEdit), false, 2);
    row("WaitTimeEdit", MEMBER(WaitTimeEdit), false, 2);
    row("TestLoopEdit", MEMBER(TestLoopEdit), false, 2);
    row("DecTimeEdit", MEMBER(DecTimeEdit), true, kUnlimited);
    row("PseDelayEdit", MEMBER(PseDelayEdit), false, 4);
    row("NadEdit", MEMBER(NadEdit), true, 1);
}

void CompositionTest::editSettings() {
    QFETCH(Member, member);
    QFETCH(bool, readOnly);
    QFETCH(int, maxLength);

    const auto* edit = qobject_cast<const QLineEdit*>(member(**window_));
    QVERIFY(edit != nullptr);
    QCOMPARE(edit->isReadOnly(), readOnly);
    QCOMPARE(edit->maxLength(), maxLength);
}

void CompositionTest::hints_data() {
    QTest::addColumn<Member>("member");
    QTest::addColumn<QString>("hint");

    const QString range = QStringLiteral("Range => 1~99");
    QTest::newRow("Label9") << MEMBER(Label9) << range;
    QTest::newRow("Label4") << MEMBER(Label4) << range;
    QTest::newRow("Label11") << MEMBER(Label11) << range;
    QTest::newRow("AutoConnectWaitTimeEdit") << MEMBER(AutoConnectWaitTimeEdit) << range;
    QTest::newRow("WaitTimeEdit") << MEMBER(WaitTimeEdit) << range;
    QTest::newRow("TestLoopEdit") << MEMBER(TestLoopEdit) << range;
    QTest::newRow("AutoSaveCheckBox")
        << MEMBER(AutoSaveCheckBox) << QString::fromLatin1(kAutoSaveHint);
}

void CompositionTest::hints() {
    QFETCH(Member, member);
    QFETCH(QString, hint);
    QCOMPARE(member(**window_)->toolTip(), hint);
}

void CompositionTest::noOtherControlHasAHint() {
    const QStringList withHint{"Label9",
                               "Label4",
                               "Label11",
                               "WaitTimeEdit",
                               "TestLoopEdit",
                               "AutoSaveCheckBox",
                               "AutoConnectWaitTimeEdit"};
    TForm1& form = **window_;
    QVERIFY(form.toolTip().isEmpty());
    int hinted = 0;
    for (const QWidget* child : form.findChildren<QWidget*>()) {
        // The save dialog is a window of its own.
        if (child->window() != &form || child->toolTip().isEmpty()) continue;
        QVERIFY2(withHint.contains(child->objectName()), qPrintable(child->objectName()));
        ++hinted;
    }
    QCOMPARE(hinted, withHint.size());
}

void CompositionTest::checkBoxStates_data() {
    QTest::addColumn<Member>("member");
    QTest::addColumn<bool>("checked");
    QTest::newRow("AutoConnectCheckBox") << MEMBER(AutoConnectCheckBox) << false;
    QTest::newRow("AutoSaveCheckBox") << MEMBER(AutoSaveCheckBox) << false;
    QTest::newRow("TestLoopCheckBox") << MEMBER(TestLoopCheckBox) << false;
    QTest::newRow("CardDrawCheckBox") << MEMBER(CardDrawCheckBox) << true;
    QTest::newRow("PowerDownCheckBox") << MEMBER(PowerDownCheckBox) << true;
    QTest::newRow("PowerIfsdCheckBox") << MEMBER(PowerIfsdCheckBox) << false;
}

void CompositionTest::checkBoxStates() {
    QFETCH(Member, member);
    QFETCH(bool, checked);
    QCOMPARE(qobject_cast<const QCheckBox*>(member(**window_))->isChecked(), checked);
}

void CompositionTest::hiddenAndDisabledPanels() {
    TForm1& form = **window_;
    QVERIFY(form.Panel1->isHidden());
    QVERIFY(!form.Panel1->isEnabledTo(&form));
    const QList<QWidget*> inPanel1 =
        form.Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(inPanel1.size(), 7);
    for (const QWidget* control : inPanel1) {
        // Each control is switched off itself, not only through its panel.
        QVERIFY2(!control->isEnabledTo(form.Panel1), qPrintable(control->objectName()));
    }
    QVERIFY(form.Panel4->isHidden());
    QVERIFY(!form.countdownRowVisible());
    for (const QWidget* control : namedControls(form)) {
        if (control == form.Panel1 || control->parentWidget() == form.Panel1) continue;
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
        if (control != form.Panel4) {
            QVERIFY2(!control->isHidden(), qPrintable(control->objectName()));
        }
    }
}

void CompositionTest::readerListAfterDiscovery() {
    // Discovery added the one reader without choosing it: the text line keeps its prompt
    // and nothing else happened.
    TForm1& form = **window_;
    QCOMPARE(form.ReaderComboBox->count(), 1);
    QCOMPARE(form.ReaderComboBox->itemText(0), QStringLiteral("KVR480 00 "));
    QCOMPARE(form.ReaderComboBox->currentIndex(), -1);
    QCOMPARE(form.ReaderComboBox->currentText(), QStringLiteral("Reader Select"));
    QVERIFY(form.ReaderComboBox->isEditable());
    QVERIFY(form.CurrentStateEdit->text().isEmpty());
    QVERIFY(form.MsgRichEdit->toPlainText().isEmpty());
}

void CompositionTest::countdownFieldTakesLongerTextsFromCode() {
    TForm1& form = **window_;
    form.setDecTimeText(QStringLiteral("17 Sec"));
    QCOMPARE(form.DecTimeEdit->text(), QStringLiteral("17 Sec"));
    // Typing stops at two characters.
    const QValidator* typed = form.DecTimeEdit->validator();
    QVERIFY(typed != nullptr);
    QString text = QStringLiteral("12");
    int position = 2;
    QCOMPARE(typed->validate(text, position), QValidator::Acceptable);
    text = QStringLiteral("123");
    position = 3;
    QCOMPARE(typed->validate(text, position), QValidator::Invalid);
}

void CompositionTest::tabOrder() {
    const QStringList expected{
        // On the window, with each panel's controls at the panel's place in the order.
        "ReaderComboBox",
        "CurrentStateEdit",
        "CardDrawCheckBox",
        "PowerDownCheckBox",
        "PowerIfsdCheckBox",
        "PseDelayEdit",
        "NadEdit",
        "LogToFileBitBtn",
        "MsgRichEdit",
        "TestResultEdit",
        "PerformanceEdit",
        "ReloadBitBtn",
        "AutoConnectCheckBox",
        "AutoConnectWaitTimeEdit",
        "WaitTimeEdit",
        "AutoSaveCheckBox",
        "TestLoopEdit",
        "TestLoopCheckBox",
        "DecTimeEdit"};
    TForm1& form = **window_;
    QStringList chain;
    QWidget* widget = form.ReaderComboBox;
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) && expected.contains(widget->objectName()) &&
            !chain.contains(widget->objectName())) {
            chain << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != form.ReaderComboBox);
    QCOMPARE(chain, expected);
    // Labels and panels take no focus.
    for (const QWidget* control : namedControls(form)) {
        const QString kind = QString::fromLatin1(control->metaObject()->className());
        if (kind == "QLabel" || kind == "QFrame") {
            QVERIFY2(control->focusPolicy() == Qt::NoFocus, qPrintable(control->objectName()));
        }
    }
}

void CompositionTest::timers_data() {
    QTest::addColumn<TimerMember>("member");
    QTest::addColumn<int>("interval");
    QTest::newRow("WaitTimeTimer") << TimerMember{&TForm1::WaitTimeTimer} << 1000;
    QTest::newRow("CardDetectTimer") << TimerMember{&TForm1::CardDetectTimer} << 400;
    QTest::newRow("CardDrawTimer") << TimerMember{&TForm1::CardDrawTimer} << 400;
    QTest::newRow("PseLoopTimer") << TimerMember{&TForm1::PseLoopTimer} << 200;
    QTest::newRow("ReaderDetectTimer") << TimerMember{&TForm1::ReaderDetectTimer} << 20000;
    QTest::newRow("DecTimeTimer") << TimerMember{&TForm1::DecTimeTimer} << 1000;
}

void CompositionTest::timers() {
    QFETCH(TimerMember, member);
    QFETCH(int, interval);
    TForm1& form = **window_;
    QTimer* timer = form.*member;
    QVERIFY(timer != nullptr);
    QCOMPARE(form.findChild<QTimer*>(QString::fromLatin1(QTest::currentDataTag())), timer);
    QCOMPARE(timer->interval(), interval);
    QVERIFY(!timer->isActive());
    QVERIFY(!timer->isSingleShot());
}

void CompositionTest::saveDialog() {
    TForm1& form = **window_;
    QFileDialog* dialog = form.SutSaveDialog;
    QCOMPARE(dialog->objectName(), QStringLiteral("SutSaveDialog"));
    QCOMPARE(dialog->parentWidget(), &form);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("QELMAR Save Result"));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    QVERIFY(dialog->defaultSuffix().isEmpty());
    QVERIFY(!form.saveDialogOpen());
    QCOMPARE(form.saveDialogFileName(), QStringLiteral("TestResult_0001.log"));

    // The file types as the operator reads them in the dialog, the first one chosen, and
    // the patterns they stand for.
    const QStringList shown{"*.log (log file)", "*.qel (qelmar file)"};
    const QComboBox* types = nullptr;
    for (const QComboBox* combo : dialog->findChildren<QComboBox*>()) {
        if (combo->count() == 2 && combo->itemText(0) == shown[0]) types = combo;
    }
    QVERIFY(types != nullptr);
    QCOMPARE(types->itemText(1), shown[1]);
    QCOMPARE(types->currentIndex(), 0);
    QCOMPARE(dialog->selectedNameFilter(), shown[0]);
    QVERIFY(dialog->nameFilters().value(0).endsWith(QLatin1String("(*.log)")));
    QVERIFY(dialog->nameFilters().value(1).endsWith(QLatin1String("(*.qel)")));
}

void CompositionTest::windowCaptionFlagsAndIcon() {
    TForm1& form = **window_;
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
    QCOMPARE(form.windowTitle(), QStringLiteral("QELMAR Reader Test Utility   V1.02"));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::MSWindowsFixedSizeDialogHint));
    QCOMPARE(form.minimumSize(), QSize(0, 0));
    QCOMPARE(form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(!form.windowIcon().isNull());
    QVERIFY(!TForm1::applicationIcon().pixmap(32, 32).isNull());
    QCOMPARE(form.font().pixelSize(), 11);
    QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
}

void CompositionTest::outerSizeAndCentre() {
    TForm1& form = **window_;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_COMPARE(form.frameGeometry().size(), QSize(537, 576));
    const QRect area = form.screen()->availableGeometry();
    QVERIFY2(qAbs(form.frameGeometry().center().x() - area.center().x()) <= 1,
             qPrintable(QStringLiteral("x %1").arg(form.frameGeometry().x())));
    QVERIFY2(qAbs(form.frameGeometry().center().y() - area.center().y()) <= 1,
             qPrintable(QStringLiteral("y %1").arg(form.frameGeometry().y())));
}

void CompositionTest::resizingMovesNoControl_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("larger") << QSize(800, 700);
    QTest::newRow("smaller") << QSize(200, 150);
}

void CompositionTest::resizingMovesNoControl() {
    QFETCH(QSize, size);
    TForm1& form = **window_;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QHash<QString, QRect> before;
    for (const QWidget* control : namedControls(form))
        before[control->objectName()] = control->geometry();
    QVERIFY(before.size() >= 32);

    form.resize(size);
    QTRY_COMPARE(form.size(), size);
    for (const QWidget* control : namedControls(form)) {
        QCOMPARE(control->geometry(), before.value(control->objectName()));
    }
}

void CompositionTest::focusStartsOnReaderList() {
    TForm1& form = **window_;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.ReaderComboBox);
}

QTEST_MAIN(CompositionTest)
#include "CompositionTest.moc"
