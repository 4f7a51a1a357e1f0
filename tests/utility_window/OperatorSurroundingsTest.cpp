// What the operator's surroundings bring to the window: a full disk under the result files,
// result names held by folders and links, a long path of another form confirmed in the
// save dialog, a reader-name file that is a FIFO, and the locale's number format.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "FullDisk.h"
#include "QtPrinting.h"
#include "WaitFor.h"
#include "WindowFixture.h"
#include "control/MessageLog.h"
#include "control/TestController.h"

namespace {

const QString kRemoveCard = QStringLiteral("Remove the card please !!!");
constexpr int kCardTimeoutMs = 30000;

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString linkTarget(const QString& path) {
    return QFileInfo(path).symLinkTarget();
}

// The log as a result file holds it: every line ended by CR LF.
QByteArray asResultFile(const TForm1& form) {
    QString text = form.MsgRichEdit->toPlainText();
    text += u'\n';
    return text.replace(u'\n', QStringLiteral("\r\n")).toLatin1();
}

// The texts of the message boxes that came up while it lived, each answered with OK; any
// other modal window is cancelled.
class BoxRecorder {
  public:
    BoxRecorder()
        : answerer_([this](QWidget* modal) {
              if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                  texts_ << box->text();
                  box->button(QMessageBox::Ok)->click();
              } else {
                  qobject_cast<QDialog*>(modal)->reject();
              }
          }) {}
    const QStringList& texts() const { return texts_; }

  private:
    QStringList texts_;
    ModalAnswerer answerer_;
};

// The window over one supported reader with a card in it, shown.
std::unique_ptr<WindowUnderTest> openWindow() {
    auto window =
        std::make_unique<WindowUnderTest>([] { fake_pcsc_add_reader("Acme KVR480 00 00", 1); });
    (*window)->show();
    if (!QTest::qWaitForWindowActive(&**window)) qWarning("window not active");
    return window;
}

void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// The operator picks the first reader with the keyboard.
void pickFirstReader(TForm1& form) {
    form.ReaderComboBox->setFocus();
    QTest::keyClick(form.ReaderComboBox, Qt::Key_Down);
}

// Sets the settings as the operator does, picks the reader and waits until the tested card
// is to be removed. Returns the log as a result file would hold it.
QByteArray testCard(TForm1& form, const QString& loops, bool autoSave) {
    typeInto(form.WaitTimeEdit, QStringLiteral("1"));
    typeInto(form.TestLoopEdit, loops);
    if (autoSave) QTest::mouseClick(form.AutoSaveCheckBox, Qt::LeftButton);
    if (form.AutoSaveCheckBox->isChecked() != autoSave) return {};
    pickFirstReader(form);
    if (!QTest::qWaitFor([&] { return form.CurrentStateEdit->text() == kRemoveCard; },
                         kCardTimeoutMs)) {
        return {};
    }
    return asResultFile(form);
}

void removeCard() {
    fake_pcsc_set_event_state(0, SCARD_STATE_EMPTY);
}

// Tests a card with Auto Save and takes it out. Returns its log once the window waits for
// the next card or has shown a box; nothing when it got to neither.
QByteArray testAndTakeOut(TForm1& form, const BoxRecorder& boxes) {
    const QByteArray log = testCard(form, QStringLiteral("1"), true);
    if (log.isEmpty()) return {};
    removeCard();
    const bool over = qel::test::waitFor(
        "the return to card detection or a box",
        [&] { return form.CardDetectTimer->isActive() || !boxes.texts().isEmpty(); },
        kCardTimeoutMs);
    return over ? log : QByteArray();
}

TEST(OperatorSurroundingsTest, aFullDiskIsReportedAndTheLogKept) {
    const struct {
        const char* name;
        QString loops;
    } rows[] = {
        // Below and above the 16 KiB that the file's buffer holds before it writes.
        {"short log", QStringLiteral("1")},
        {"long log", QStringLiteral("99")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const FullDisk disk;
        if (!disk.full())
            GTEST_SKIP() << "needs root and a mount namespace of its own (run through ctest)";
        const auto window = openWindow();
        TForm1& form = **window;
        ASSERT_TRUE(QDir::setCurrent(disk.path()));
        const BoxRecorder boxes;

        const QByteArray log = testCard(form, row.loops, true);
        ASSERT_FALSE(log.isEmpty());
        removeCard();

        EXPECT_TRUE(qel::test::waitForEqual(
            "the error box", [&] { return boxes.texts(); },
            QStringList{QStringLiteral("Failed to Save Stream")}, kCardTimeoutMs));
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
        EXPECT_EQ(asResultFile(form), log);
    }
}

TEST(OperatorSurroundingsTest, aNameHeldByAFolderOrLinkIsNotFree) {
    for (const char* holder : {"folder", "dangling link"}) {
        SCOPED_TRACE(holder);
        const bool link = holder == std::string_view("dangling link");
        const auto window = openWindow();
        TForm1& form = **window;
        const QDir folder(window->folder());
        const QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("card.log"));
        if (!link) {
            ASSERT_TRUE(folder.mkdir(QStringLiteral("TestResult_0001.log")));
        } else {
            ASSERT_TRUE(
                QFile::link(target, folder.filePath(QStringLiteral("TestResult_0001.log"))));
        }
        const BoxRecorder boxes;

        const QByteArray log = testAndTakeOut(form, boxes);
        ASSERT_FALSE(log.isEmpty());
        EXPECT_EQ(boxes.texts(), QStringList{});
        EXPECT_EQ(readFile(folder.filePath(QStringLiteral("TestResult_0002.log"))), log);
        EXPECT_FALSE(QFile::exists(target));
        if (link) {
            EXPECT_EQ(linkTarget(folder.filePath(QStringLiteral("TestResult_0001.log"))), target);
        }
    }
}

// Every number but the last is taken: the card's log goes to that last one, 9999.
TEST(OperatorSurroundingsTest, theLastFreeNumberIsTaken) {
    const auto window = openWindow();
    TForm1& form = **window;
    const QDir folder(window->folder());
    for (int number = 1; number <= 9998; ++number) {
        QFile taken(
            folder.filePath(QStringLiteral("TestResult_%1.log").arg(number, 4, 10, QChar(u'0'))));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }
    const BoxRecorder boxes;

    const QByteArray log = testAndTakeOut(form, boxes);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(boxes.texts(), QStringList{});
    EXPECT_EQ(readFile(folder.filePath(QStringLiteral("TestResult_9999.log"))), log);
}

TEST(OperatorSurroundingsTest, aLongPathOfAnotherFormGetsANumberInItsOwnFolder) {
    const auto window = openWindow();
    TForm1& form = **window;
    const QDir run(window->folder() + QStringLiteral("/run"));
    ASSERT_TRUE(run.mkpath(QStringLiteral(".")));
    const QString chosen = run.filePath(QStringLiteral("card.log"));
    QFile existing(chosen);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    form.controller()->messageLog().appendLine("ATR:");

    const ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(chosen);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
    });
    QTest::mouseClick(form.LogToFileBitBtn, Qt::LeftButton);

    ASSERT_EQ(answerer.answered(), 1);
    ASSERT_EQ(readFile(chosen), QByteArray("old"));
    ASSERT_EQ(readFile(run.filePath(QStringLiteral("TestResult_0001.log"))),
              QByteArray("ATR:\r\n"));
}

TEST(OperatorSurroundingsTest, aReaderNameFifoIsNotRead) {
    const auto window = openWindow();
    TForm1& form = **window;
    const QByteArray fifo =
        QFile::encodeName(QDir(window->folder()).filePath(QStringLiteral("Readername.txt")));
    ASSERT_EQ(mkfifo(fifo.constData(), 0644), 0);

    // Had the window opened the FIFO for reading, it would wait for a writer: this one
    // comes along, lets it go on, and tells.
    std::atomic<bool> done{false};
    std::atomic<bool> opened{false};
    std::thread writer([&] {
        while (!done) {
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    pickFirstReader(form);
    done = true;
    writer.join();

    ASSERT_FALSE(opened);
    // The built-in model name applies: the reader is accepted, and its card counted down.
    ASSERT_TRUE(qel::test::waitForEqual(
        "the countdown", [&] { return form.CurrentStateEdit->text(); }, QStringLiteral("2 Sec")));
}

TEST(OperatorSurroundingsTest, performanceShowsTheLocaleDecimalSeparator) {
    const struct {
        const char* name;
        QLocale locale;
        QChar separator;
    } rows[] = {
        {"C", QLocale::c(), QChar(u'.')},
        {"German", QLocale(QLocale::German, QLocale::Germany), QChar(u',')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QLocale previous;
        QLocale::setDefault(row.locale);
        const auto window = openWindow();
        TForm1& form = **window;

        const bool tested = !testCard(form, QStringLiteral("1"), false).isEmpty();
        const QString shown = form.PerformanceEdit->text();
        QLocale::setDefault(previous);

        ASSERT_TRUE(tested);
        EXPECT_EQ(form.TestResultEdit->text(), QStringLiteral("PASS"));
        // Seconds of a run on the test double: well below one, so a fraction is always there.
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^[0-9]+\\%1[0-9]+(E-[0-9]+)?$").arg(row.separator))
                .match(shown)
                .hasMatch())
            << shown.toStdString();
    }
}

}  // namespace
