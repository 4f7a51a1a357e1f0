// The window as the operator finds it after start: every control's kind, place, text, look
// and settings, the timers, the save dialog and the window itself.

#include <gtest/gtest.h>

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
#include <QTest>
#include <QTimer>
#include <QValidator>
#include <optional>

#include "QtPrinting.h"
#include "WaitFor.h"
#include "WindowFixture.h"

namespace {

using TimerMember = QTimer* TForm1::*;

// Expected colours for the palette checks; qRgb gives each one full alpha (255), which matters for
// the kNone value below.
constexpr QRgb kLime = qRgb(0, 255, 0);
constexpr QRgb kAqua = qRgb(0, 255, 255);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kMaroon = qRgb(128, 0, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kActiveBorder = qRgb(180, 180, 180);
// kNone is 0, so its alpha is 0 as well. It can never equal kBlack, which qRgb makes 0xff000000. A
// row with kNone skips the colour check in fonts and expects no filled ground in backgrounds.
constexpr QRgb kNone = 0;  // no colour of its own

// Compared whole against AutoSaveCheckBox's tooltip in hints. The double space after "Test" is
// part of the expected text.
const char* const kAutoSaveHint =
    "Auto Save Smartcard Test  Result to log file from TestResult_0001.log to "
    "TestResult_9999.log";

// Text of a control as the operator reads it.
QString shownText(const QWidget* widget) {
    // These two are handled first because neither exposes its text under a "text" property. For
    // the editable reader list, currentText is whatever its line shows, which is the "Reader
    // Select" prompt while nothing is chosen.
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText();
    if (const auto* log = qobject_cast<const QPlainTextEdit*>(widget)) return log->toPlainText();
    // Labels, line edits, buttons and check boxes all have "text". A frame has none, so the
    // invalid QVariant yields an empty string, which is what the panel rows in controls expect.
    const QVariant text = widget->property("text");
    return text.isValid() ? text.toString() : QString();
}

// The palette role that colours a control's text.
QPalette::ColorRole textRole(const QWidget* widget) {
    // Buttons colour their text with ButtonText and edits with Text. Labels and check boxes fall
    // through to WindowText, and so does the combo box, whose font row uses kNone and is never
    // colour-checked.
    if (qobject_cast<const QPushButton*>(widget)) return QPalette::ButtonText;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)) {
        return QPalette::Text;
    }
    return QPalette::WindowText;
}

// Everything on the window that can be named, in the order the tests walk them.
QList<QWidget*> namedControls(const TForm1& form) {
    // Keeps descendants whose top-level window is the form itself, which leaves out the save
    // dialog's parts. It also skips unnamed widgets and Qt's internal "qt_" children. The order is
    // findChildren's order.
    QList<QWidget*> controls;
    for (QWidget* child : form.findChildren<QWidget*>()) {
        if (child->window() == &form && !child->objectName().isEmpty() &&
            !child->objectName().startsWith(QLatin1String("qt_"))) {
            controls << child;
        }
    }
    return controls;
}

// Each test starts with a fresh window from SetUp. Table-driven tests also call open() once per
// row, so a row never sees state left by the row before it.
class CompositionTest : public ::testing::Test {
  protected:
    void SetUp() override { open(); }

    // A fresh window. One supported reader without a card: discovery lists it and selects
    // nothing, so the status line and the log stay as the window was built.
    void open() {
        // emplace destroys any earlier window before building the new one.
        // readerListAfterDiscovery expects the reader named here to be listed as "KVR480 00 ".
        window_.emplace([] { fake_pcsc_add_reader("Acme KVR480 00 00", 0); });
    }

    // Held in an optional so open() can rebuild it in place. **window_ unwraps the optional and
    // then the fixture object, giving the TForm1 the tests use.
    std::optional<WindowUnderTest> window_;
};

TEST_F(CompositionTest, controls) {
    // One row per named control: its accessor, exact class name, parent's object name, shown text
    // and geometry in its parent's coordinates.
    const struct {
        const char* name;
        Member member;
        const char* className;
        const char* parentName;
        const char* text;
        QRect geometry;
    } rows[] = {
        {"Label1", MEMBER(Label1), "QLabel", "Form1", "STATUS  ", {7, 33, 71, 20}},
        {"ReaderComboBox",
         MEMBER(ReaderComboBox),
         "QComboBox",
         "Form1",
         "Reader Select",
         {7, 7, 117, 21}},
        {"CurrentStateEdit", MEMBER(CurrentStateEdit), "QLineEdit", "Form1", "", {77, 33, 444, 21}},
        {"Panel1", MEMBER(Panel1), "QFrame", "Form1", "", {7, 59, 514, 86}},
        {"LogToFileBitBtn",
         MEMBER(LogToFileBitBtn),
         "QPushButton",
         "Form1",
         "Save Result",
         {408, 7, 113, 21}},
        {"MsgRichEdit", MEMBER(MsgRichEdit), "QPlainTextEdit", "Form1", "", {8, 208, 513, 337}},
        {"Panel2", MEMBER(Panel2), "QFrame", "Form1", "", {8, 172, 513, 33}},
        {"Label3", MEMBER(Label3), "QLabel", "Panel2", "Test Result    ", {8, 9, 80, 16}},
        {"Label6", MEMBER(Label6), "QLabel", "Panel2", "Performance (Sec)   ", {232, 9, 121, 16}},
        {"TestResultEdit", MEMBER(TestResultEdit), "QLineEdit", "Panel2", "", {88, 3, 137, 28}},
        {"PerformanceEdit", MEMBER(PerformanceEdit), "QLineEdit", "Panel2", "", {352, 3, 161, 28}},
        {"ReloadBitBtn", MEMBER(ReloadBitBtn), "QPushButton", "Form1", "Reload", {128, 7, 113, 21}},
        {"Panel3", MEMBER(Panel3), "QFrame", "Form1", "", {8, 56, 513, 89}},
        {"Label9",
         MEMBER(Label9),
         "QLabel",
         "Panel3",
         "Auto Reload Timer(Sec)",
         {286, 40, 113, 13}},
        {"Label4", MEMBER(Label4), "QLabel", "Panel3", "Count Down Timer(Sec)", {285, 14, 113, 13}},
        {"Label11", MEMBER(Label11), "QLabel", "Panel3", "Loop Count(1~99)", {313, 64, 86, 13}},
        {"AutoConnectCheckBox",
         MEMBER(AutoConnectCheckBox),
         "QCheckBox",
         "Panel3",
         "Auto Reload",
         {6, 36, 118, 14}},
        {"AutoConnectWaitTimeEdit",
         MEMBER(AutoConnectWaitTimeEdit),
         "QLineEdit",
         "Panel3",
         "8",
         {403, 36, 98, 21}},
        {"WaitTimeEdit", MEMBER(WaitTimeEdit), "QLineEdit", "Panel3", "3", {403, 11, 98, 21}},
        {"AutoSaveCheckBox",
         MEMBER(AutoSaveCheckBox),
         "QCheckBox",
         "Panel3",
         "Auto Save",
         {6, 10, 123, 23}},
        {"TestLoopEdit", MEMBER(TestLoopEdit), "QLineEdit", "Panel3", "3", {403, 60, 98, 21}},
        {"TestLoopCheckBox",
         MEMBER(TestLoopCheckBox),
         "QCheckBox",
         "Panel3",
         "Loop Non Stop",
         {6, 60, 115, 14}},
        {"Panel4", MEMBER(Panel4), "QFrame", "Form1", "", {8, 145, 513, 27}},
        {"Label10",
         MEMBER(Label10),
         "QLabel",
         "Panel4",
         "Auto Reload Count Down (Sec) ",
         {4, 6, 187, 16}},
        {"DecTimeEdit", MEMBER(DecTimeEdit), "QLineEdit", "Panel4", "", {192, 3, 321, 21}},
        {"Label2", MEMBER(Label2), "QLabel", "Panel1", "PSE Delay Time (ms)", {293, 10, 99, 13}},
        {"Label5", MEMBER(Label5), "QLabel", "Panel1", "Slot", {374, 36, 18, 13}},
        {"CardDrawCheckBox",
         MEMBER(CardDrawCheckBox),
         "QCheckBox",
         "Panel1",
         "Check Card Draw",
         {13, 10, 124, 14}},
        {"PowerDownCheckBox",
         MEMBER(PowerDownCheckBox),
         "QCheckBox",
         "Panel1",
         "Power Down Routine",
         {13, 36, 118, 14}},
        {"PowerIfsdCheckBox",
         MEMBER(PowerIfsdCheckBox),
         "QCheckBox",
         "Panel1",
         "Power Up IFSD On",
         {13, 62, 111, 14}},
        {"PseDelayEdit", MEMBER(PseDelayEdit), "QLineEdit", "Panel1", "200", {403, 7, 98, 21}},
        {"NadEdit", MEMBER(NadEdit), "QLineEdit", "Panel1", "0", {403, 33, 98, 21}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets a freshly built window, so an assertion failing on one control cannot
        // disturb the next.
        open();
        const QString name = QString::fromLatin1(row.name);
        const QString className = QString::fromLatin1(row.className);
        // The accessor reads the control straight from the form. A null pointer ends the test at
        // the ASSERT, because every later check dereferences it.
        QWidget* control = row.member(**window_);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->objectName(), name);
        // findChild returns the first match, so this also fails if another widget with the same
        // name comes earlier among the form's children.
        EXPECT_EQ((*window_)->findChild<QWidget*>(name), control);
        // The class name is compared exactly, so a subclass fails here even if it behaves like its
        // base class.
        EXPECT_EQ(QString::fromLatin1(control->metaObject()->className()), className);
        EXPECT_EQ(control->parentWidget()->objectName(), QString::fromLatin1(row.parentName));
        EXPECT_EQ(shownText(control), QString::fromLatin1(row.text));
        // Geometry is relative to the parent. Label3's (8, 9), for example, lies inside Panel2,
        // not on the window.
        EXPECT_EQ(control->geometry(), row.geometry);
        // QLabel and QPlainTextEdit also derive from QFrame, so qobject_cast alone would catch
        // them. The class-name test limits the shape check to the four panels.
        if (auto* panel = qobject_cast<QFrame*>(control); panel && className == "QFrame") {
            EXPECT_EQ(panel->frameShape(), QFrame::Panel);
            EXPECT_EQ(panel->frameShadow(), QFrame::Raised);
        }
    }
}

TEST_F(CompositionTest, fonts) {
    // One row per control with text: expected pixel size, bold, italic, underline and text colour.
    const struct {
        const char* name;
        Member member;
        int pixels;
        bool bold;
        bool italic;
        bool underline;
        QRgb color;
    } rows[] = {
        {"Label1", MEMBER(Label1), 16, false, false, false, kBlue},
        {"ReaderComboBox", MEMBER(ReaderComboBox), 11, false, false, false, kNone},
        {"CurrentStateEdit", MEMBER(CurrentStateEdit), 11, false, false, false, kBlack},
        {"LogToFileBitBtn", MEMBER(LogToFileBitBtn), 11, true, false, false, kBlue},
        {"MsgRichEdit", MEMBER(MsgRichEdit), 10, false, false, false, kNone},
        {"Label3", MEMBER(Label3), 13, false, false, false, kMaroon},
        {"Label6", MEMBER(Label6), 13, false, false, false, kMaroon},
        {"TestResultEdit", MEMBER(TestResultEdit), 16, true, true, false, kRed},
        {"PerformanceEdit", MEMBER(PerformanceEdit), 16, true, false, false, kBlack},
        {"ReloadBitBtn", MEMBER(ReloadBitBtn), 11, true, false, false, kBlue},
        {"Label9", MEMBER(Label9), 11, false, false, true, kBlue},
        {"Label4", MEMBER(Label4), 11, false, false, true, kBlue},
        {"Label11", MEMBER(Label11), 11, false, false, true, kBlue},
        {"AutoConnectCheckBox", MEMBER(AutoConnectCheckBox), 11, false, false, true, kBlue},
        {"AutoConnectWaitTimeEdit", MEMBER(AutoConnectWaitTimeEdit), 11, false, false, false,
         kNone},
        {"WaitTimeEdit", MEMBER(WaitTimeEdit), 11, false, false, false, kNone},
        {"AutoSaveCheckBox", MEMBER(AutoSaveCheckBox), 11, false, false, true, kBlue},
        {"TestLoopEdit", MEMBER(TestLoopEdit), 11, false, false, false, kNone},
        {"TestLoopCheckBox", MEMBER(TestLoopCheckBox), 11, false, false, true, kBlue},
        {"Label10", MEMBER(Label10), 13, false, false, false, kBlack},
        {"DecTimeEdit", MEMBER(DecTimeEdit), 11, false, false, false, kNone},
        {"Label2", MEMBER(Label2), 11, false, false, true, kBlue},
        {"Label5", MEMBER(Label5), 11, false, false, true, kBlue},
        {"CardDrawCheckBox", MEMBER(CardDrawCheckBox), 11, false, false, true, kBlue},
        {"PowerDownCheckBox", MEMBER(PowerDownCheckBox), 11, false, false, true, kBlue},
        {"PowerIfsdCheckBox", MEMBER(PowerIfsdCheckBox), 11, false, false, true, kBlue},
        {"PseDelayEdit", MEMBER(PseDelayEdit), 11, false, false, false, kNone},
        {"NadEdit", MEMBER(NadEdit), 11, false, false, false, kNone},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open();
        const QWidget* control = row.member(**window_);
        const QFont font = control->font();
        // QFont::pixelSize returns -1 when a font's size was set in points, so each row also
        // requires the size to have been set in pixels.
        EXPECT_EQ(font.pixelSize(), row.pixels);
        EXPECT_EQ(font.bold(), row.bold);
        EXPECT_EQ(font.italic(), row.italic);
        EXPECT_EQ(font.underline(), row.underline);
        // The face in use is an installed one at the same pixel size.
        const QFontInfo shown(font);
        EXPECT_FALSE(shown.family().isEmpty()) << "no installed face";
        EXPECT_EQ(shown.pixelSize(), row.pixels);
        if (row.color != kNone) {
            // textRole picks the role by widget kind. TestResultEdit, for example, is a line edit,
            // so its red is read from QPalette::Text.
            EXPECT_EQ(control->palette().color(textRole(control)), QColor(row.color));
        }
    }
}

// Only labels and check boxes are measured. Every other control is skipped, and the test stops at
// the first text that overflows, naming that control.
TEST_F(CompositionTest, everyTextFitsItsBox) {
    for (const QWidget* control : namedControls(**window_)) {
        QString text;
        int room = 0;
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            text = label->text();
            // contentsRect excludes the frame and margins, so the room is what the label can
            // really draw in.
            room = label->contentsRect().width();
        } else if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
            text = box->text();
            QStyleOptionButton option;
            option.initFrom(box);
            // initFrom copies the box's rect and state into the option, so the contents area (the
            // space beside the indicator) is measured within the box's real width.
            room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
        } else {
            continue;
        }
        const QFontMetrics metrics(control->font());
        // The whole text is measured as one run in the control's own font. Check box text must fit
        // beside the indicator, not merely within the box.
        ASSERT_TRUE(metrics.horizontalAdvance(text) <= room) << control->objectName().toStdString();
        // The matched face must have the requested pixel size too; otherwise the measurement above
        // would not use the size the table in fonts expects.
        ASSERT_EQ(QFontInfo(control->font()).pixelSize(), control->font().pixelSize());
    }
}

TEST_F(CompositionTest, backgrounds) {
    const struct {
        const char* name;
        Member member;
        // The expected background per control. For line edits it is the Base colour; for the rest
        // it is the Window colour.
        QRgb ground;
    } rows[] = {
        {"Label1", MEMBER(Label1), kLime},
        {"CurrentStateEdit", MEMBER(CurrentStateEdit), kAqua},
        {"Label3", MEMBER(Label3), kLime},
        {"Label6", MEMBER(Label6), kLime},
        {"TestResultEdit", MEMBER(TestResultEdit), kAqua},
        {"PerformanceEdit", MEMBER(PerformanceEdit), kAqua},
        {"Label4", MEMBER(Label4), kActiveBorder},
        {"Label10", MEMBER(Label10), kLime},
        {"DecTimeEdit", MEMBER(DecTimeEdit), kAqua},
        {"Label2", MEMBER(Label2), kActiveBorder},
        {"CardDrawCheckBox", MEMBER(CardDrawCheckBox), kActiveBorder},
        {"PowerIfsdCheckBox", MEMBER(PowerIfsdCheckBox), kActiveBorder},
        // These show the window's own ground.
        {"Label9", MEMBER(Label9), kNone},
        {"Label11", MEMBER(Label11), kNone},
        {"Label5", MEMBER(Label5), kNone},
        {"AutoConnectCheckBox", MEMBER(AutoConnectCheckBox), kNone},
        {"AutoSaveCheckBox", MEMBER(AutoSaveCheckBox), kNone},
        {"TestLoopCheckBox", MEMBER(TestLoopCheckBox), kNone},
        {"PowerDownCheckBox", MEMBER(PowerDownCheckBox), kNone},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open();
        const QWidget* control = row.member(**window_);
        // A line edit paints its field from Base whether or not it fills its background, so only
        // that colour is checked. No line-edit row uses kNone.
        if (qobject_cast<const QLineEdit*>(control)) {
            EXPECT_EQ(control->palette().color(QPalette::Base), QColor(row.ground));
            continue;
        }
        // A control fills its own ground exactly when its row names a colour. A kNone row must not
        // fill, so the ground behind it shows through.
        EXPECT_EQ(control->autoFillBackground(), row.ground != kNone);
        if (row.ground != kNone) {
            EXPECT_EQ(control->palette().color(QPalette::Window), QColor(row.ground));
        }
    }
}

TEST_F(CompositionTest, editSettings) {
    // 32767 is QLineEdit's default maxLength, so these rows mean no length limit was set.
    constexpr int kUnlimited = 32767;
    const struct {
        const char* name;
        Member member;
        bool readOnly;
        int maxLength;
    } rows[] = {
        {"CurrentStateEdit", MEMBER(CurrentStateEdit), true, kUnlimited},
        {"TestResultEdit", MEMBER(TestResultEdit), true, kUnlimited},
        {"PerformanceEdit", MEMBER(PerformanceEdit), true, kUnlimited},
        {"AutoConnectWaitTimeEdit", MEMBER(AutoConnectWaitTimeEdit), false, 2},
        {"WaitTimeEdit", MEMBER(WaitTimeEdit), false, 2},
        {"TestLoopEdit", MEMBER(TestLoopEdit), false, 2},
        {"DecTimeEdit", MEMBER(DecTimeEdit), true, kUnlimited},
        {"PseDelayEdit", MEMBER(PseDelayEdit), false, 4},
        {"NadEdit", MEMBER(NadEdit), true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open();
        // Every row is a line edit; a failed cast ends the test before its settings are read.
        const auto* edit = qobject_cast<const QLineEdit*>(row.member(**window_));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->isReadOnly(), row.readOnly);
        EXPECT_EQ(edit->maxLength(), row.maxLength);
    }
}

TEST_F(CompositionTest, hints) {
    // The three timing and loop labels share this text with the edits beside them.
    const QString range = QStringLiteral("Range => 1~99");
    const struct {
        const char* name;
        Member member;
        QString hint;
    } rows[] = {
        {"Label9", MEMBER(Label9), range},
        {"Label4", MEMBER(Label4), range},
        {"Label11", MEMBER(Label11), range},
        {"AutoConnectWaitTimeEdit", MEMBER(AutoConnectWaitTimeEdit), range},
        {"WaitTimeEdit", MEMBER(WaitTimeEdit), range},
        {"TestLoopEdit", MEMBER(TestLoopEdit), range},
        {"AutoSaveCheckBox", MEMBER(AutoSaveCheckBox), QString::fromLatin1(kAutoSaveHint)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open();
        EXPECT_EQ(row.member(**window_)->toolTip(), row.hint);
    }
}

TEST_F(CompositionTest, noOtherControlHasAHint) {
    // The seven controls that hints checks, and nothing else.
    const QStringList withHint{"Label9",
                               "Label4",
                               "Label11",
                               "WaitTimeEdit",
                               "TestLoopEdit",
                               "AutoSaveCheckBox",
                               "AutoConnectWaitTimeEdit"};
    TForm1& form = **window_;
    // The form itself must carry no tooltip either.
    ASSERT_TRUE(form.toolTip().isEmpty());
    int hinted = 0;
    for (const QWidget* child : form.findChildren<QWidget*>()) {
        // The save dialog is a window of its own.
        if (child->window() != &form || child->toolTip().isEmpty()) continue;
        ASSERT_TRUE(withHint.contains(child->objectName())) << child->objectName().toStdString();
        ++hinted;
    }
    // Together with the check above, this count makes every listed control actually carry a hint.
    ASSERT_EQ(hinted, withHint.size());
}

TEST_F(CompositionTest, checkBoxStates) {
    const struct {
        const char* name;
        Member member;
        bool checked;
    } rows[] = {
        {"AutoConnectCheckBox", MEMBER(AutoConnectCheckBox), false},
        {"AutoSaveCheckBox", MEMBER(AutoSaveCheckBox), false},
        {"TestLoopCheckBox", MEMBER(TestLoopCheckBox), false},
        {"CardDrawCheckBox", MEMBER(CardDrawCheckBox), true},
        {"PowerDownCheckBox", MEMBER(PowerDownCheckBox), true},
        {"PowerIfsdCheckBox", MEMBER(PowerIfsdCheckBox), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open();
        EXPECT_EQ(qobject_cast<const QCheckBox*>(row.member(**window_))->isChecked(), row.checked);
    }
}

TEST_F(CompositionTest, hiddenAndDisabledPanels) {
    TForm1& form = **window_;
    ASSERT_TRUE(form.Panel1->isHidden());
    // Panel1 is a direct child of the form, so this fails unless Panel1's own enabled flag is off.
    ASSERT_FALSE(form.Panel1->isEnabledTo(&form));
    const QList<QWidget*> inPanel1 =
        form.Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Label2, Label5, the three check boxes, PseDelayEdit and NadEdit.
    ASSERT_EQ(inPanel1.size(), 7);
    for (const QWidget* control : inPanel1) {
        // Each control is switched off itself, not only through its panel.
        ASSERT_FALSE(control->isEnabledTo(form.Panel1)) << control->objectName().toStdString();
    }
    ASSERT_TRUE(form.Panel4->isHidden());
    // The form's own report must agree with the hidden Panel4.
    ASSERT_FALSE(form.countdownRowVisible());
    for (const QWidget* control : namedControls(form)) {
        // Panel1 and its direct children are skipped because they are meant to be disabled.
        // isEnabled also looks at ancestors, so Panel4's children passing here means Panel4 is
        // enabled while hidden.
        if (control == form.Panel1 || control->parentWidget() == form.Panel1) continue;
        ASSERT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        if (control != form.Panel4) {
            // isHidden reads only the widget's own flag. Panel4's children are therefore not
            // hidden themselves; only their panel is.
            ASSERT_FALSE(control->isHidden()) << control->objectName().toStdString();
        }
    }
}

TEST_F(CompositionTest, readerListAfterDiscovery) {
    // Discovery added the one reader without choosing it: the text line keeps its prompt
    // and nothing else happened.
    TForm1& form = **window_;
    ASSERT_EQ(form.ReaderComboBox->count(), 1);
    ASSERT_EQ(form.ReaderComboBox->itemText(0), QStringLiteral("KVR480 00 "));
    // No item is current (index -1). The editable line then keeps the prompt text it was built
    // with.
    ASSERT_EQ(form.ReaderComboBox->currentIndex(), -1);
    ASSERT_EQ(form.ReaderComboBox->currentText(), QStringLiteral("Reader Select"));
    ASSERT_TRUE(form.ReaderComboBox->isEditable());
    ASSERT_TRUE(form.CurrentStateEdit->text().isEmpty());
    ASSERT_TRUE(form.MsgRichEdit->toPlainText().isEmpty());
}

TEST_F(CompositionTest, countdownFieldTakesLongerTextsFromCode) {
    TForm1& form = **window_;
    // Text set from code does not pass through the validator, so "17 Sec" is stored whole.
    form.setDecTimeText(QStringLiteral("17 Sec"));
    ASSERT_EQ(form.DecTimeEdit->text(), QStringLiteral("17 Sec"));
    // Typing stops at two characters.
    const QValidator* typed = form.DecTimeEdit->validator();
    ASSERT_NE(typed, nullptr);
    QString text = QStringLiteral("12");
    int position = 2;
    // "12" with the cursor after the second character is accepted. "123" is Invalid, so a third
    // keystroke is refused.
    ASSERT_EQ(typed->validate(text, position), QValidator::Acceptable);
    text = QStringLiteral("123");
    position = 3;
    ASSERT_EQ(typed->validate(text, position), QValidator::Invalid);
}

TEST_F(CompositionTest, tabOrder) {
    const QStringList expected{
        // As the window reads, row by row from the top left, with each panel's controls at
        // the panel's place in the order (the hidden PSE panel's as well).
        "ReaderComboBox",          "ReloadBitBtn",     "LogToFileBitBtn",   "CurrentStateEdit",
        "CardDrawCheckBox",        "PseDelayEdit",     "PowerDownCheckBox", "NadEdit",
        "PowerIfsdCheckBox",       "AutoSaveCheckBox", "WaitTimeEdit",      "AutoConnectCheckBox",
        "AutoConnectWaitTimeEdit", "TestLoopCheckBox", "TestLoopEdit",      "DecTimeEdit",
        "TestResultEdit",          "PerformanceEdit",  "MsgRichEdit"};
    TForm1& form = **window_;
    QStringList chain;
    // Walks the whole circular focus chain from the reader list back to it. Only listed names that
    // take Tab focus are kept, each once, so internal or repeated entries do not disturb the
    // order.
    QWidget* widget = form.ReaderComboBox;
    do {
        // The filter is on focus policy, not visibility. That keeps hidden Panel1's controls in
        // the chain, and they must appear at their place.
        if ((widget->focusPolicy() & Qt::TabFocus) && expected.contains(widget->objectName()) &&
            !chain.contains(widget->objectName())) {
            chain << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != form.ReaderComboBox);
    ASSERT_EQ(chain, expected);
    // Labels and panels take no focus.
    for (const QWidget* control : namedControls(form)) {
        const QString kind = QString::fromLatin1(control->metaObject()->className());
        if (kind == "QLabel" || kind == "QFrame") {
            // Labels and panels must have exactly NoFocus, not merely lack Tab focus.
            ASSERT_TRUE(control->focusPolicy() == Qt::NoFocus)
                << control->objectName().toStdString();
        }
    }
}

TEST_F(CompositionTest, timers) {
    const struct {
        const char* name;
        // A pointer to a TForm1 QTimer member, applied at each row with form.*row.member.
        TimerMember member;
        int interval;
    } rows[] = {
        {"WaitTimeTimer", TimerMember{&TForm1::WaitTimeTimer}, 1000},
        {"CardDetectTimer", TimerMember{&TForm1::CardDetectTimer}, 400},
        {"CardDrawTimer", TimerMember{&TForm1::CardDrawTimer}, 400},
        {"PseLoopTimer", TimerMember{&TForm1::PseLoopTimer}, 200},
        {"ReaderDetectTimer", TimerMember{&TForm1::ReaderDetectTimer}, 20000},
        {"DecTimeTimer", TimerMember{&TForm1::DecTimeTimer}, 1000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open();
        TForm1& form = **window_;
        QTimer* timer = form.*row.member;
        ASSERT_NE(timer, nullptr);
        // The timer must also be a named child of the form, findable under the member's own name.
        EXPECT_EQ(form.findChild<QTimer*>(QString::fromLatin1(row.name)), timer);
        EXPECT_EQ(timer->interval(), row.interval);
        // None is running on a freshly built window with no reader chosen.
        EXPECT_FALSE(timer->isActive());
        EXPECT_FALSE(timer->isSingleShot());
    }
}

TEST_F(CompositionTest, saveDialog) {
    TForm1& form = **window_;
    QFileDialog* dialog = form.SutSaveDialog;
    ASSERT_EQ(dialog->objectName(), QStringLiteral("SutSaveDialog"));
    ASSERT_EQ(dialog->parentWidget(), &form);
    ASSERT_EQ(dialog->windowTitle(), QStringLiteral("QELMAR Save Result"));
    ASSERT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    ASSERT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
    // Without the native dialog, the file-type list is an ordinary QComboBox child of the dialog,
    // which the search below depends on.
    ASSERT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    ASSERT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    ASSERT_TRUE(dialog->defaultSuffix().isEmpty());
    ASSERT_FALSE(form.saveDialogOpen());
    // The first name proposed for saving.
    ASSERT_EQ(form.saveDialogFileName(), QStringLiteral("TestResult_0001.log"));

    // The file types as the operator reads them in the dialog, the first one chosen, and
    // the patterns they stand for.
    const QStringList shown{"*.log (log file)", "*.qel (qelmar file)"};
    const QComboBox* types = nullptr;
    // Looks for a two-entry combo whose first entry reads as expected. If several match, the last
    // one found is kept.
    for (const QComboBox* combo : dialog->findChildren<QComboBox*>()) {
        if (combo->count() == 2 && combo->itemText(0) == shown[0]) types = combo;
    }
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->itemText(1), shown[1]);
    ASSERT_EQ(types->currentIndex(), 0);
    ASSERT_EQ(dialog->selectedNameFilter(), shown[0]);
    // The stored filters carry the file pattern in their trailing parentheses, while the combo
    // entries checked above are what the operator reads.
    ASSERT_TRUE(dialog->nameFilters().value(0).endsWith(QLatin1String("(*.log)")));
    ASSERT_TRUE(dialog->nameFilters().value(1).endsWith(QLatin1String("(*.qel)")));
}

TEST_F(CompositionTest, windowCaptionFlagsAndIcon) {
    TForm1& form = **window_;
    ASSERT_EQ(form.objectName(), QStringLiteral("Form1"));
    ASSERT_EQ(form.windowTitle(), QStringLiteral("QELMAR Reader Test Utility   V1.02"));
    const Qt::WindowFlags flags = form.windowFlags();
    // No maximise button, yet the size is not fixed: there is no fixed-size hint, the minimum is
    // zero and the maximum is unbounded.
    ASSERT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    ASSERT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    ASSERT_TRUE(flags & Qt::WindowSystemMenuHint);
    ASSERT_TRUE(flags & Qt::WindowCloseButtonHint);
    ASSERT_FALSE(flags & Qt::MSWindowsFixedSizeDialogHint);
    ASSERT_EQ(form.minimumSize(), QSize(0, 0));
    ASSERT_EQ(form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    ASSERT_FALSE(form.windowIcon().isNull());
    ASSERT_FALSE(TForm1::applicationIcon().pixmap(32, 32).isNull());
    ASSERT_EQ(form.font().pixelSize(), 11);
    // The window's ground and button faces share one colour.
    ASSERT_EQ(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
}

TEST_F(CompositionTest, outerSizeAndCentre) {
    TForm1& form = **window_;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // frameGeometry includes the title bar and borders, which the window manager may add only
    // after exposure; hence the polling.
    ASSERT_TRUE(qel::test::waitForEqual(
        "the outer size", [&] { return form.frameGeometry().size(); }, QSize(537, 576)));
    const QRect area = form.screen()->availableGeometry();
    // Centring is allowed one pixel of slack, because QRect::center rounds down. With an odd width
    // like 537, the exact centre lies halfway between two pixels.
    ASSERT_TRUE(qAbs(form.frameGeometry().center().x() - area.center().x()) <= 1)
        << QStringLiteral("x %1").arg(form.frameGeometry().x()).toStdString();
    ASSERT_TRUE(qAbs(form.frameGeometry().center().y() - area.center().y()) <= 1)
        << QStringLiteral("y %1").arg(form.frameGeometry().y()).toStdString();
}

// The window goes no smaller than it is drawn, so that nothing is cut off; the room a larger
// window adds goes to the log alone, every other control keeping its place and size.
TEST_F(CompositionTest, aLargerWindowGrowsTheLogAndNoneIsSmallerThanDrawn) {
    const struct {
        const char* name;
        QSize size;
    } rows[] = {
        {"larger", QSize(800, 700)},
        {"wider only", QSize(700, 576)},
        {"smaller", QSize(200, 150)},
        {"narrower, taller", QSize(300, 900)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open();
        TForm1& form = **window_;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Taken after the window is shown, so this is the drawn size the window must not shrink
        // below.
        const QSize base = form.size();
        QHash<QString, QRect> before;
        for (const QWidget* control : namedControls(form))
            before[control->objectName()] = control->geometry();
        // The 32 controls of the controls table, at least. Fewer would leave some controls out of
        // the before-and-after comparison.
        ASSERT_GE(before.size(), 32);

        form.resize(row.size);
        // expandedTo keeps the larger value on each axis. 200x150 therefore comes back as the
        // drawn size, and 300x900 keeps the drawn width but takes 900 as its height.
        const QSize expected = row.size.expandedTo(base);
        ASSERT_TRUE(qel::test::waitForEqual(
            "the new size", [&] { return form.size(); }, expected));
        // The extra room the log must take. For 800x700 on a drawn size of w×h, the log grows by
        // 800−w in width and 700−h in height.
        const QSize extra = expected - base;
        for (const QWidget* control : namedControls(form)) {
            // A name missing from the snapshot gives a null QRect, so a control that appeared only
            // after the resize fails the comparison.
            const QRect drawn = before.value(control->objectName());
            EXPECT_EQ(control->geometry(), control == form.MsgRichEdit
                                               ? drawn.adjusted(0, 0, extra.width(), extra.height())
                                               : drawn)
                << control->objectName().toStdString();
            // Hidden controls, such as the panels and their contents, are checked only for
            // unchanged geometry.
            if (!control->isVisibleTo(&form)) continue;
            // Mapping to form coordinates lets nested controls like Label3 be checked against the
            // whole window, not just their panel.
            const QRect onWindow(control->mapTo(&form, QPoint(0, 0)), control->size());
            EXPECT_TRUE(form.rect().contains(onWindow)) << control->objectName().toStdString();
        }
    }
}

TEST_F(CompositionTest, focusStartsOnReaderList) {
    TForm1& form = **window_;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The reader list must hold focus as soon as the window is active, before any key is pressed.
    ASSERT_EQ(QApplication::focusWidget(), form.ReaderComboBox);
}

}  // namespace
