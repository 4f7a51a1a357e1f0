// Preloaded into the program under test: answers every message box at once with OK and
// writes its caption and text to stderr, so that a test sees what the operator would have
// seen and the program goes on by itself. A box that does not stop the program (a notice)
// is written as it shows and left up, as the operator would leave it. Other dialogs run as
// usual.
//
// With QEL_PICK_READER=N in its environment it is also the operator's hand at the start:
// once the window lists more than N readers, it picks entry N through the reader list's
// popup, as a click does.
//
// With QEL_SAVE_AFTER_PASS=1 it also saves the card's log once the verdict reads PASS, as
// the operator does it: a click on "Save Result", and the name the dialog offers confirmed.

#include <dlfcn.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "PickFromPopup.h"

int QDialog::exec() {
    if (auto* box = qobject_cast<QMessageBox*>(this)) {
        std::fprintf(stderr, "message box [%s] %s\n", qPrintable(box->windowTitle()),
                     qPrintable(box->text()));
        std::fflush(stderr);
        return QMessageBox::Ok;
    }
    using Exec = int (*)(QDialog*);
    static const auto real = reinterpret_cast<Exec>(dlsym(RTLD_NEXT, "_ZN7QDialog4execEv"));
    return real(this);
}

namespace {

// Every box that shows without a modal loop of its own.
class NoticeWatch : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* box = qobject_cast<QMessageBox*>(watched);
            if (box != nullptr && box->windowModality() == Qt::NonModal) {
                std::fprintf(stderr, "notice box [%s] %s\n", qPrintable(box->windowTitle()),
                             qPrintable(box->text()));
                std::fflush(stderr);
            }
        }
        return false;
    }
};

void watchNotices() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    QCoreApplication::instance()->installEventFilter(new NoticeWatch(QCoreApplication::instance()));
}

QComboBox* shownReaderList() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* combo = window->findChild<QComboBox*>(QStringLiteral("ReaderComboBox"));
        if (combo != nullptr && combo->isVisible()) return combo;
    }
    return nullptr;
}

void startPickingReader() {
    const char* wanted = std::getenv("QEL_PICK_READER");
    if (wanted == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    const int index = std::atoi(wanted);
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, index, tries = 0]() mutable {
        QComboBox* combo = shownReaderList();
        if (combo == nullptr || combo->count() <= index) return;
        poll->stop();
        const bool picked = qel::test::PickFromPopup(combo, index);
        // A notice box that shows meanwhile (the record database's news at start) takes the
        // focus and closes the open popup without a pick: the operator clicks again.
        if (!picked && ++tries < 5) {
            poll->start();
            return;
        }
        std::fprintf(stderr, "reader %s: %s\n", picked ? "picked" : "NOT picked",
                     qPrintable(combo->currentText()));
        std::fflush(stderr);
        poll->deleteLater();
    });
    poll->start(50);
}

void startSavingAfterPass() {
    if (std::getenv("QEL_SAVE_AFTER_PASS") == nullptr ||
        qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* verdict = window->findChild<QWidget*>(QStringLiteral("TestResultEdit"));
            auto* save = window->findChild<QPushButton*>(QStringLiteral("LogToFileBitBtn"));
            if (verdict == nullptr || save == nullptr || !verdict->isVisible() ||
                verdict->property("text").toString().trimmed() != QLatin1String("PASS"))
                continue;
            poll->stop();
            std::fprintf(stderr, "verdict shown: PASS\n");
            std::fflush(stderr);
            // The dialog runs its own loop once shown: Enter there, as soon as it is up.
            auto* confirm = new QTimer(QCoreApplication::instance());
            QObject::connect(confirm, &QTimer::timeout, confirm, [confirm] {
                auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (files == nullptr || !files->isVisible()) return;
                confirm->stop();
                std::fprintf(stderr, "save dialog [%s] confirmed: %s\n",
                             qPrintable(files->windowTitle()),
                             qPrintable(files->selectedFiles().value(0)));
                std::fflush(stderr);
                static_cast<QDialog*>(files)->accept();  // QFileDialog's, protected there
                confirm->deleteLater();
            });
            confirm->start(50);
            QTest::mouseClick(save, Qt::LeftButton);
            poll->deleteLater();
            return;
        }
    });
    poll->start(50);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startPickingReader)
Q_COREAPP_STARTUP_FUNCTION(startSavingAfterPass)
Q_COREAPP_STARTUP_FUNCTION(watchNotices)
