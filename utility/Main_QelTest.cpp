#include "Main_QelTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include "HangingCallPump.h"
#include "MessageLogView.h"
#include "control/TestController.h"

TForm1* Form1 = nullptr;

namespace {

constexpr QRgb kLime = qRgb(0, 255, 0);
constexpr QRgb kAqua = qRgb(0, 255, 255);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kMaroon = qRgb(128, 0, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kBlack = qRgb(0, 0, 0);
// No palette role stands for the active window border; this is its usual grey.
constexpr QRgb kActiveBorder = qRgb(180, 180, 180);

// The face the layout was drawn for; where it is missing, a face with the same widths at
// 13 and 16 pixels, then one that every installation has.
// The log's place at the window's base size; a larger window gives it all the room it adds.
constexpr QRect kLogGeometry{8, 208, 513, 337};

const QStringList& faceFamilies() {
    static const QStringList families{QStringLiteral("MS Sans Serif"),
                                      QStringLiteral("Liberation Sans"),
                                      QStringLiteral("DejaVu Sans")};
    return families;
}
// The log may hold Big5 text, so a face with CJK glyphs stands behind the usual one.
const QStringList& logFamilies() {
    static const QStringList families{QStringLiteral("MS Sans Serif"),
                                      QStringLiteral("WenQuanYi Micro Hei")};
    return families;
}

enum FontStyle : unsigned { kPlain = 0, kBold = 1, kItalic = 2, kUnderline = 4 };

QFont faceFont(const QStringList& families, int pixels, unsigned style = kPlain) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixels);
    font.setBold((style & kBold) != 0);
    font.setItalic((style & kItalic) != 0);
    font.setUnderline((style & kUnderline) != 0);
    return font;
}

void setColor(QWidget* widget, QPalette::ColorRole role, QRgb rgb) {
    QPalette palette = widget->palette();
    palette.setColor(role, QColor(rgb));
    widget->setPalette(palette);
}

void fillBackground(QWidget* widget, QRgb rgb) {
    widget->setAutoFillBackground(true);
    setColor(widget, QPalette::Window, rgb);
}

template <class Widget>
Widget* place(Widget* widget, const char* name, const QRect& rect) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(rect);
    return widget;
}

QLabel* makeLabel(QWidget* parent, const char* name, const char* text, const QRect& rect,
                  int pixels, unsigned style, QRgb color) {
    auto* label = place(new QLabel(QString::fromLatin1(text), parent), name, rect);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(faceFont(faceFamilies(), pixels, style));
    setColor(label, QPalette::WindowText, color);
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const char* text, const QRect& rect,
                    int maxLength) {
    auto* edit = place(new QLineEdit(QString::fromLatin1(text), parent), name, rect);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    return edit;
}

// The read-only result fields on an aqua ground.
QLineEdit* makeDisplay(QWidget* parent, const char* name, const QRect& rect, int pixels,
                       unsigned style, QRgb color) {
    auto* edit = makeEdit(parent, name, "", rect, 0);
    edit->setReadOnly(true);
    edit->setFont(faceFont(faceFamilies(), pixels, style));
    setColor(edit, QPalette::Base, kAqua);
    setColor(edit, QPalette::Text, color);
    return edit;
}

QCheckBox* makeCheckBox(QWidget* parent, const char* name, const char* text, const QRect& rect,
                        bool checked) {
    auto* box = place(new QCheckBox(QString::fromLatin1(text), parent), name, rect);
    box->setChecked(checked);
    box->setFont(faceFont(faceFamilies(), 11, kUnderline));
    setColor(box, QPalette::WindowText, kBlue);
    return box;
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* text, const QRect& rect) {
    auto* button = place(new QPushButton(QString::fromLatin1(text), parent), name, rect);
    button->setFont(faceFont(faceFamilies(), 11, kBold));
    setColor(button, QPalette::ButtonText, kBlue);
    // Both buttons are default buttons: Enter on either one presses it.
    button->setAutoDefault(true);
    button->setDefault(true);
    return button;
}

QFrame* makePanel(QWidget* parent, const char* name, const QRect& rect) {
    auto* panel = place(new QFrame(parent), name, rect);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    return panel;
}

// The room that a label or check box has for its text.
int textRoom(const QWidget* control) {
    if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
    }
    return qobject_cast<const QLabel*>(control)->contentsRect().width();
}

// A face other than the one the layout was drawn for may need more room than a control has;
// then its text is set narrower, keeping the control's place, size and pixel height.
void condenseToFit(QWidget* control, const QString& text) {
    const int room = textRoom(control);
    QFont font = control->font();
    for (int stretch = 99; stretch >= 70; --stretch) {
        if (QFontMetrics(font).horizontalAdvance(text) <= room) break;
        font.setStretch(stretch);
    }
    control->setFont(font);
}

// "text|pattern|text|pattern" as file-type filters whose shown text is the given one.
QStringList nameFilters(const QString& pairs) {
    const QStringList parts = pairs.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        filters << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
    }
    return filters;
}

}  // namespace

TForm1::TForm1(const qel::TestCardPin& pin, QWidget* parent)
    : QWidget(parent), storedFileName_(QStringLiteral("TestResult_0001.log")) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("QELMAR Reader Test Utility   V1.02"));
    setWindowIcon(applicationIcon());
    // A sizable frame with the system menu and minimise, but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(faceFont(faceFamilies(), 11));
    setColor(this, QPalette::Window, palette().color(QPalette::Button).rgb());
    // Until the platform tells the frame, the whole outer size serves as client area.
    resize(kOuterWidth, kOuterHeight);

    createControls();
    chainTabOrder();

    controller_ = new qel::TestController(*this, pin, this);
    // Only the start-up needs the service; the window outlives a Reload that finds none.
    controller_->setReloadOutlivesService(true);
    WaitTimeTimer = &controller_->waitTimeTimer();
    CardDetectTimer = &controller_->cardDetectTimer();
    CardDrawTimer = &controller_->cardDrawTimer();
    PseLoopTimer = &controller_->pseLoopTimer();
    ReaderDetectTimer = &controller_->readerDetectTimer();
    DecTimeTimer = &controller_->decTimeTimer();
    connectEvents();

    FormCreate();
}

TForm1::~TForm1() = default;

QIcon TForm1::applicationIcon() {
    // The icon is compiled into a static library, whose resources register only on request.
    static const bool registered = [] {
        Q_INIT_RESOURCE(qelpcsctest);
        return true;
    }();
    (void)registered;
    return QIcon(QStringLiteral(":/MAINICON"));
}

void TForm1::createControls() {
    Label1 = makeLabel(this, "Label1", "STATUS  ", {7, 33, 71, 20}, 16, kPlain, kBlue);
    fillBackground(Label1, kLime);

    ReaderComboBox = place(new QComboBox(this), "ReaderComboBox", {7, 7, 117, 21});
    ReaderComboBox->setEditable(true);
    // The list holds what discovery found; typing never adds to it or completes from it.
    ReaderComboBox->setInsertPolicy(QComboBox::NoInsert);
    ReaderComboBox->setCompleter(nullptr);
    ReaderComboBox->setEditText(QStringLiteral("Reader Select"));

    CurrentStateEdit = makeDisplay(this, "CurrentStateEdit", {77, 33, 444, 21}, 11, kPlain, kBlack);

    createPanel1();

    LogToFileBitBtn = makeButton(this, "LogToFileBitBtn", "Save Result", {408, 7, 113, 21});

    MsgRichEdit = place(new QPlainTextEdit(this), "MsgRichEdit", kLogGeometry);
    MsgRichEdit->setReadOnly(true);
    MsgRichEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    MsgRichEdit->setUndoRedoEnabled(false);
    MsgRichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MsgRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MsgRichEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MsgRichEdit->setFont(faceFont(logFamilies(), 10));

    createPanel2();
    ReloadBitBtn = makeButton(this, "ReloadBitBtn", "Reload", {128, 7, 113, 21});
    createPanel3();
    createPanel4();
    createSaveDialog();

    // The save dialog lays out its own texts.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->window() == this) condenseToFit(label, label->text());
    }
    for (QCheckBox* box : findChildren<QCheckBox*>()) {
        if (box->window() == this) condenseToFit(box, box->text());
    }
}

void TForm1::createPanel1() {
    // The options of the PSE loop: kept at their values, out of the operator's reach.
    Panel1 = makePanel(this, "Panel1", {7, 59, 514, 86});
    Label2 = makeLabel(Panel1, "Label2", "PSE Delay Time (ms)", {293, 10, 99, 13}, 11, kUnderline,
                       kBlue);
    fillBackground(Label2, kActiveBorder);
    Label5 = makeLabel(Panel1, "Label5", "Slot", {374, 36, 18, 13}, 11, kUnderline, kBlue);
    CardDrawCheckBox =
        makeCheckBox(Panel1, "CardDrawCheckBox", "Check Card Draw", {13, 10, 124, 14}, true);
    fillBackground(CardDrawCheckBox, kActiveBorder);
    PowerDownCheckBox =
        makeCheckBox(Panel1, "PowerDownCheckBox", "Power Down Routine", {13, 36, 118, 14}, true);
    PowerIfsdCheckBox =
        makeCheckBox(Panel1, "PowerIfsdCheckBox", "Power Up IFSD On", {13, 62, 111, 14}, false);
    fillBackground(PowerIfsdCheckBox, kActiveBorder);
    PseDelayEdit = makeEdit(Panel1, "PseDelayEdit", "200", {403, 7, 98, 21}, 4);
    NadEdit = makeEdit(Panel1, "NadEdit", "0", {403, 33, 98, 21}, 1);
    NadEdit->setReadOnly(true);

    for (QWidget* control : Panel1->findChildren<QWidget*>()) control->setEnabled(false);
    Panel1->setEnabled(false);
    Panel1->hide();
}

void TForm1::createPanel2() {
    Panel2 = makePanel(this, "Panel2", {8, 172, 513, 33});
    Label3 = makeLabel(Panel2, "Label3", "Test Result    ", {8, 9, 80, 16}, 13, kPlain, kMaroon);
    fillBackground(Label3, kLime);
    Label6 =
        makeLabel(Panel2, "Label6", "Performance (Sec)   ", {232, 9, 121, 16}, 13, kPlain, kMaroon);
    fillBackground(Label6, kLime);
    TestResultEdit =
        makeDisplay(Panel2, "TestResultEdit", {88, 3, 137, 28}, 16, kBold | kItalic, kRed);
    PerformanceEdit = makeDisplay(Panel2, "PerformanceEdit", {352, 3, 161, 28}, 16, kBold, kBlack);
}

void TForm1::createPanel3() {
    const QString range = QStringLiteral("Range => 1~99");
    Panel3 = makePanel(this, "Panel3", {8, 56, 513, 89});
    Label9 = makeLabel(Panel3, "Label9", "Auto Reload Timer(Sec)", {286, 40, 113, 13}, 11,
                       kUnderline, kBlue);
    Label9->setToolTip(range);
    Label4 = makeLabel(Panel3, "Label4", "Count Down Timer(Sec)", {285, 14, 113, 13}, 11,
                       kUnderline, kBlue);
    fillBackground(Label4, kActiveBorder);
    Label4->setToolTip(range);
    Label11 =
        makeLabel(Panel3, "Label11", "Loop Count(1~99)", {313, 64, 86, 13}, 11, kUnderline, kBlue);
    Label11->setToolTip(range);
    AutoConnectCheckBox =
        makeCheckBox(Panel3, "AutoConnectCheckBox", "Auto Reload", {6, 36, 118, 14}, false);
    AutoConnectWaitTimeEdit =
        makeEdit(Panel3, "AutoConnectWaitTimeEdit", "8", {403, 36, 98, 21}, 2);
    AutoConnectWaitTimeEdit->setToolTip(range);
    WaitTimeEdit = makeEdit(Panel3, "WaitTimeEdit", "3", {403, 11, 98, 21}, 2);
    WaitTimeEdit->setToolTip(range);
    AutoSaveCheckBox =
        makeCheckBox(Panel3, "AutoSaveCheckBox", "Auto Save", {6, 10, 123, 23}, false);
    AutoSaveCheckBox->setToolTip(
        QStringLiteral("Auto Save Smartcard Test  Result to log file from TestResult_0001.log to "
                       "TestResult_9999.log"));
    TestLoopEdit = makeEdit(Panel3, "TestLoopEdit", "3", {403, 60, 98, 21}, 2);
    TestLoopEdit->setToolTip(range);
    TestLoopCheckBox =
        makeCheckBox(Panel3, "TestLoopCheckBox", "Loop Non Stop", {6, 60, 115, 14}, false);
    Label4->setBuddy(WaitTimeEdit);
    Label9->setBuddy(AutoConnectWaitTimeEdit);
    Label11->setBuddy(TestLoopEdit);
}

void TForm1::createPanel4() {
    Panel4 = makePanel(this, "Panel4", {8, 145, 513, 27});
    Label10 = makeLabel(Panel4, "Label10", "Auto Reload Count Down (Sec) ", {4, 6, 187, 16}, 13,
                        kPlain, kBlack);
    fillBackground(Label10, kLime);
    DecTimeEdit = makeDisplay(Panel4, "DecTimeEdit", {192, 3, 321, 21}, 11, kPlain, kBlack);
    // Two typed characters at most; the countdown itself writes longer texts such as "7 Sec",
    // which a maximum length would cut.
    DecTimeEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^.{0,2}$")), DecTimeEdit));
    Panel4->hide();
}

void TForm1::createSaveDialog() {
    SutSaveDialog = new QFileDialog(this);
    SutSaveDialog->setObjectName(QStringLiteral("SutSaveDialog"));
    SutSaveDialog->setWindowTitle(QStringLiteral("QELMAR Save Result"));
    SutSaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SutSaveDialog->setFileMode(QFileDialog::AnyFile);
    // Not the platform's dialog, so that it behaves alike everywhere and tests can drive it.
    // Renumbering takes the place of the overwrite question; a typed name gets no extension.
    SutSaveDialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                              QFileDialog::HideNameFilterDetails);
    const QStringList filters =
        nameFilters(QStringLiteral("*.log (log file)|*.log|*.qel (qelmar file)|*.qel"));
    SutSaveDialog->setNameFilters(filters);
    SutSaveDialog->selectNameFilter(filters.first());
}

void TForm1::chainTabOrder() {
    // As the window reads, row by row from the top left; in each panel its own rows.
    QWidget* const chain[] = {
        ReaderComboBox,          ReloadBitBtn,     LogToFileBitBtn,   CurrentStateEdit,
        CardDrawCheckBox,        PseDelayEdit,     PowerDownCheckBox, NadEdit,
        PowerIfsdCheckBox,       AutoSaveCheckBox, WaitTimeEdit,      AutoConnectCheckBox,
        AutoConnectWaitTimeEdit, TestLoopCheckBox, TestLoopEdit,      DecTimeEdit,
        TestResultEdit,          PerformanceEdit,  MsgRichEdit};
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        QWidget::setTabOrder(chain[i], chain[i + 1]);
    }
}

void TForm1::connectEvents() {
    using qel::TestController;
    // The operator's pick of an entry is the event, whether or not it changes the entry:
    // picking the same reader again is how the cycle goes on after a failed power-up. The
    // list changes from code only under a signal blocker (see OperatorPanel). The other
    // handlers run on every change, from code as well.
    connect(ReaderComboBox, &QComboBox::activated, this, [this] {
        syncReaderToolTip();
        ReaderComboBoxChange();
    });
    connect(ReaderComboBox->lineEdit(), &QLineEdit::textEdited, this, &TForm1::onReaderTextEdited);
    connect(LogToFileBitBtn, &QPushButton::clicked, this, &TForm1::LogToFileBitBtnClick);
    // Enter's releases are watched wherever they go, the save dialog included (see
    // isEnterRepeat).
    qApp->installEventFilter(this);
    connect(ReloadBitBtn, &QPushButton::clicked, this, &TForm1::ReloadBitBtnClick);
    connect(AutoConnectCheckBox, &QCheckBox::toggled, this, &TForm1::AutoConnectCheckBoxClick);
    connect(TestLoopEdit, &QLineEdit::textChanged, this, &TForm1::TestLoopEditChange);
    connect(SutSaveDialog, &QFileDialog::accepted, this, &TForm1::onSaveDialogAccepted);
    connect(SutSaveDialog, &QFileDialog::finished, this, &TForm1::SutSaveDialogClose);

    logView_ = new qel::MessageLogView(controller_->messageLog(), *MsgRichEdit, this);
    hangPump_ = new HangingCallPump(this);
    nextTurn_ = new QTimer(this);
    nextTurn_->setSingleShot(true);
    nextTurn_->setInterval(0);
    connect(nextTurn_, &QTimer::timeout, this, &TForm1::showWhatChanged);
    connect(logView_, &qel::MessageLogView::fellBehind, this, &TForm1::showLaterAtNextTurn);
}

void TForm1::FormCreate() {
    controller_->open();
}

void TForm1::FormClose() {
    controller_->close();
}

void TForm1::ReaderComboBoxChange() {
    controller_->chooseReader();
}

void TForm1::ReloadBitBtnClick() {
    controller_->reload();
}

void TForm1::AutoConnectCheckBoxClick() {
    controller_->autoReloadToggled();
}

void TForm1::TestLoopEditChange() {
    controller_->loopCountEdited();
}

void TForm1::SutSaveDialogClose() {
    controller_->finishManualSave();
}

void TForm1::onReaderTextEdited(const QString& text) {
    // Typing leaves no list entry selected, while the typed text stays as it is.
    if (ReaderComboBox->currentIndex() != -1) {
        QLineEdit* edit = ReaderComboBox->lineEdit();
        const int cursor = edit->cursorPosition();
        const QSignalBlocker blocker(ReaderComboBox);
        ReaderComboBox->setCurrentIndex(-1);
        edit->setText(text);
        edit->setCursorPosition(cursor);
        syncReaderToolTip();
    }
    ReaderComboBoxChange();
}

void TForm1::syncReaderToolTip() {
    // The list box names the full reader of the entry it shows; typed text names none.
    ReaderComboBox->setToolTip(
        ReaderComboBox->itemData(ReaderComboBox->currentIndex(), Qt::ToolTipRole).toString());
}

void TForm1::onSaveDialogAccepted() {
    // The dialog remembers the confirmed path for the next time, before any renumbering.
    storedFileName_ = SutSaveDialog->selectedFiles().value(0);
    // The dialog always closes once a name is confirmed.
    controller_->confirmSaveName();
}

void TForm1::LogToFileBitBtnClick() {
    // A click that comes while the dialog runs (a key delivered as it opens) is the same save.
    if (dialogRunning_) return;
    // A name without a folder means the current directory, whatever the dialog showed last.
    if (QFileInfo(storedFileName_).isRelative()) SutSaveDialog->setDirectory(QDir::currentPath());
    SutSaveDialog->selectFile(storedFileName_);
    dialogRunning_ = true;
    SutSaveDialog->exec();
    dialogRunning_ = false;
}

namespace {

bool isEnter(const QKeyEvent& key) {
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

}  // namespace

bool TForm1::isEnterRepeat(const QKeyEvent& key) const {
    // A held key comes from X as release and press again, both with the time of the repeat.
    // Qt marks the pair as a repeat only when it finds the press queued behind the release;
    // when the press comes a moment later both look like the operator's own, and only the
    // shared time tells them apart. (Synthetic events carry no time.)
    return key.isAutoRepeat() || (key.timestamp() != 0 && key.timestamp() == enterReleasedAt_);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isEnter(*key)) enterReleasedAt_ = key->timestamp();
    }
    // Enter held down on "Save Result" would open the dialog again as soon as its own
    // repeat has confirmed it: one press, one dialog.
    if (watched == LogToFileBitBtn && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isEnter(*key) && isEnterRepeat(*key)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Only keys that no control took arrive here. Enter then means "Save Result", as from a
    // dialog's default button; a push button with the focus takes Enter itself. A held key's
    // repeats open nothing: the dialog they confirmed would come back at once.
    if (isEnter(*event)) {
        if (!isEnterRepeat(*event)) LogToFileBitBtn->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    fitOuterSize();
    const QRect area = screen()->availableGeometry();
    move(area.x() + (area.width() - kOuterWidth) / 2,
         area.y() + (area.height() - kOuterHeight) / 2);
    ReaderComboBox->setFocus();
}

void TForm1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A window manager adds its frame after the window is shown; until the operator sizes the
    // window, the client area shrinks by what the frame takes.
    if (shownOnce_ && !operatorSized_) fitOuterSize();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (shownOnce_ && event->size() != fittedClientSize_) operatorSized_ = true;
    layoutLog();
}

void TForm1::fitOuterSize() {
    const QSize frame = frameGeometry().size() - geometry().size();
    fittedClientSize_ = QSize(kOuterWidth, kOuterHeight) - frame;
    // Smaller, the window would cut controls off.
    setMinimumSize(fittedClientSize_);
    if (size() != fittedClientSize_) resize(fittedClientSize_);
    layoutLog();
}

void TForm1::layoutLog() {
    // Every other control keeps its place and size.
    if (!fittedClientSize_.isValid()) return;
    const QSize extra = (size() - fittedClientSize_).expandedTo(QSize(0, 0));
    MsgRichEdit->setGeometry(kLogGeometry.adjusted(0, 0, extra.width(), extra.height()));
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (callHangs_) {
        // The test logic is held in the card's exchange: the window closes once the card
        // answers or is taken out, as after a stop signal, and says so now.
        event->ignore();
        closeWhenCallReturns_ = true;
        setCycleStatus({qel::CycleState::ClosingWhenCardAnswers});
        return;
    }
    FormClose();
    event->accept();
}
