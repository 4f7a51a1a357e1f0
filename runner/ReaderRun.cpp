#include "ReaderRun.h"

#include <QCoreApplication>
#include <QLocale>
#include <chrono>

#include "CardReport.h"
#include "ExitStatus.h"
#include "ShutdownSignals.h"
#include "engine/StatusTexts.h"
#include "engine/SupportedReader.h"
#include "engine/TestController.h"

namespace qel {

namespace {

const QString kPowerUpFailed = QStringLiteral("Initial Reader Failed. Select reader again please.");
constexpr int kRemovalPollMs = 400;

}  // namespace

ReaderRun::ReaderRun(const RunOptions& options, const TestCardPin& pin, bool sessionRecord,
                     QObject* parent)
    : QObject(parent),
      options_(options),
      panel_(options, live_,
             {.supported =
                  [this](const QString& text) {
                      return IsSupportedReaderText(
                          text.toLocal8Bit(),
                          SupportedNamePrefix(controller_->state().SupportedReaderName));
                  },
              .reported = {},
              .exit =
                  [this](int code) {
                      // Only the opening of the library ends the program from inside.
                      live_.clear();
                      std::fputs(
                          qPrintable(LibraryNotOpenedMessage(panel_.lastUtilityMessage()) + u'\n'),
                          stderr);
                      if (cards_ > 0) printSummary();
                      (void)code;
                  },
              .statusChanged = [this](const QString& text) { statusChanged(text); }}),
      controller_(std::make_unique<TestController>(panel_, pin)),
      removalWatch_(new QTimer(this)) {
    controller_->setSessionRecord(options.outputFolder, sessionRecord);
    // Nobody watches a runner to pull a card that does not answer: a stop gives it up.
    controller_->setStopBehaviour(ServiceGate::OnStop::GiveUpCall, ShutdownSignals::pendingFd());
    controller_->setCardTimeout(std::chrono::seconds(options.cardTimeoutSeconds));
    removalWatch_->setInterval(kRemovalPollMs);
    connect(removalWatch_, &QTimer::timeout, this, &ReaderRun::watchFailedPowerUp);
    connect(controller_.get(), &TestController::cardFinished, this, &ReaderRun::cardFinished);
    connect(controller_.get(), &TestController::cardSaved, this, &ReaderRun::cardSaved);
}

ReaderRun::~ReaderRun() = default;

void ReaderRun::start() {
    controller_->setPseLoopMode(options_.pseLoop);
    // The window raises the loop count's change event when it builds the field.
    controller_->TestLoopEditChange();
    controller_->FormCreate();
    if (panel_.chosenReader().isEmpty()) {
        finishLater(kExitNoSupportedReader, NoSupportedReaderMessage(options_.readers.value(0)));
        return;
    }
    showLive();
}

void ReaderRun::stop() {
    controller_->serviceGate().requestStop();
    finishLater(-1);
}

bool ReaderRun::callGivenUp() const {
    return controller_->serviceGate().callGivenUp();
}

void ReaderRun::cardFinished(const CardOutcome& card) {
    // A card before that never got to a save (its power-up failed) is reported now.
    if (pending_) completePending();
    if (options_.save) {
        pending_ = card;
    } else {
        complete(card);
    }
}

void ReaderRun::cardSaved(const CardOutcome& card) {
    if (!pending_) return;
    pending_.reset();
    complete(card);
}

void ReaderRun::complete(const CardOutcome& card) {
    ++cards_;
    summary_.add(card);
    live_.printLine(stdout, options_.json ? CardJsonLine(cards_, card)
                                          : CardTextLine(cards_, card).toLocal8Bit());
    if (options_.cards && cards_ >= *options_.cards) finishLater(-1);
    showLive();
}

void ReaderRun::completePending() {
    const CardOutcome card = *pending_;
    pending_.reset();
    complete(card);
}

void ReaderRun::statusChanged(const QString& text) {
    if (text == ResultNotSavedText()) {
        // Nobody is there to save by hand: the run ends rather than test cards whose
        // results go nowhere.
        finishLater(kExitBadOption,
                    QStringLiteral("%1: a result file could not be written in %2; the run ends.")
                        .arg(QString::fromLatin1(kRunnerName), options_.outputFolder));
    } else if (text == kPowerUpFailed) {
        // Nothing saves the log of a card that could not be powered up.
        QTimer::singleShot(0, this, [this] {
            if (pending_ && !finishing_) completePending();
        });
        removalWatch_->start();
    } else if (text == ServiceLostText()) {
        reloadLater();
    } else if (text == ReaderInUseText()) {
        finishLater(kExitReaderInUse, ReaderInUseMessage(panel_.chosenReader()));
    }
    showLive();
}

void ReaderRun::reloadLater() {
    // What the operator does: Reload. Without the service the library cannot be opened
    // again, and the program ends with that (status 1).
    QTimer::singleShot(0, this, [this] {
        if (finishing_) return;
        controller_->ReloadBitBtnClick();
        if (panel_.chosenReader().isEmpty()) {
            finishLater(kExitNoSupportedReader,
                        NoSupportedReaderMessage(options_.readers.value(0)));
        }
    });
}

void ReaderRun::watchFailedPowerUp() {
    int32_t present = 1;
    const int32_t code = controller_->ModemStatus(&present);
    if (code == XBR_PCSC_SCARDLISTREADERS_ERR) {
        // The listing fails on the open context once the service has gone.
        removalWatch_->stop();
        reloadLater();
        return;
    }
    if (code != XBR_SUCCESS || present != 0) return;
    removalWatch_->stop();
    controller_->ReaderComboBoxChange();
}

void ReaderRun::showLive() {
    if (!live_.on() || finishing_) return;
    live_.show(QStringLiteral("%1  cards %2, FAILED %3  %4")
                   .arg(panel_.chosenReader())
                   .arg(cards_)
                   .arg(summary_.failed())
                   .arg(LiveStatusText(panel_.status(), panel_.verdict() != Verdict::None)));
}

void ReaderRun::finishLater(int status, const QString& message) {
    if (finishing_) return;
    finishing_ = true;
    QTimer::singleShot(0, this, [this, status, message] { finish(status, message); });
}

void ReaderRun::finish(int status, const QString& message) {
    removalWatch_->stop();
    // Whatever ends the run, a call that never returns must not hold up its end.
    controller_->serviceGate().requestStop();
    // A tested card still in the reader counts, with its log unsaved as the window leaves
    // it on closing.
    if (pending_) completePending();
    controller_->InitialComponment();
    controller_->FormClose();
    live_.clear();
    if (status != kExitNoSupportedReader) printSummary();
    if (status < 0) status = summary_.failed() > 0 ? kExitCardFailed : kExitAllPassed;
    QString text = message;
    if (text.isEmpty() && status == kExitCardFailed) {
        text = CardsFailedMessage(summary_.failed(), summary_.cards());
    }
    if (!text.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(nullptr);
    QCoreApplication::exit(status);
}

void ReaderRun::printSummary() {
    const QByteArray text = SummaryText(summary_).toLocal8Bit();
    std::FILE* to = options_.json ? stderr : stdout;
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), to);
    std::fflush(to);
}

}  // namespace qel
