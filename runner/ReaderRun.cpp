#include "ReaderRun.h"

#include <QCoreApplication>
#include <QLocale>
#include <chrono>
#include <utility>

#include "CardReport.h"
#include "ExitStatus.h"
#include "Output.h"
#include "RecordNews.h"
#include "control/ServiceProbe.h"
#include "control/SupportedReader.h"
#include "control/TestController.h"
#include "signals/ShutdownSignals.h"

namespace qel {

namespace {

constexpr int kRemovalPollMs = 400;
constexpr int kServicePollMs = 1000;

void PrintNews(LiveStatus& live, const QString& text) {
    live.printLine(
        stderr, QStringLiteral("%1: %2").arg(QString::fromLatin1(kRunnerName), text).toLocal8Bit());
}

}  // namespace

ReaderRun::ReaderRun(const RunOptions& options, const TestCardPin& pin, bool sessionRecord,
                     QObject* parent)
    : QObject(parent),
      options_(options),
      live_(stderr, !options.quiet),
      panel_(options, live_,
             {.supported =
                  [this](const QString& text) {
                      return IsSupportedReaderText(
                          text.toLocal8Bit(),
                          SupportedNamePrefix(controller_->state().readers.SupportedReaderName,
                                              options_.readerNameFile));
                  },
              .reported = {},
              .exit =
                  [this](int) {
                      // Only the opening of the library ends the program from inside.
                      live_.clear();
                      std::fputs(
                          qPrintable(LibraryNotOpenedMessage(panel_.lastUtilityMessage()) + u'\n'),
                          stderr);
                      if (cards_ > 0) printSummary();
                      return exitStatus(kExitLibraryNotOpened);
                  },
              .statusChanged = [this](const CycleStatus& status) { statusChanged(status); },
              // The one notice is of a session record line not written.
              .noticed = [this](const QString&) { recordLost_ = true; }}),
      controller_(std::make_unique<TestController>(panel_, pin)),
      junit_(options.junitFile, options.outputFolder),
      removalWatch_(new QTimer(this)),
      serviceWatch_(new QTimer(this)) {
    controller_->setSessionRecord(options.outputFolder, sessionRecord);
    // Nobody watches a runner to pull a card that does not answer: a stop gives it up.
    controller_->setStopBehaviour(ServiceGate::OnStop::GiveUpCall, ShutdownSignals::pendingFd());
    controller_->setCardTimeout(std::chrono::seconds(options.cardTimeoutSeconds));
    controller_->setReaderNameFile(options.readerNameFile);
    removalWatch_->setInterval(kRemovalPollMs);
    connect(removalWatch_, &QTimer::timeout, this, &ReaderRun::watchFailedPowerUp);
    serviceWatch_->setInterval(kServicePollMs);
    connect(serviceWatch_, &QTimer::timeout, this, &ReaderRun::probeService);
    connect(controller_.get(), &TestController::cardFinished, this, &ReaderRun::cardFinished);
    connect(controller_.get(), &TestController::cardSaved, this, &ReaderRun::cardSaved);
    if (options.recordDatabase.isEmpty()) return;
    database_ = std::make_unique<db::RecordDatabase>(db::ReadDatabaseTarget(options.recordDatabase),
                                                     db::RecordDatabase::DefaultSpoolRoot());
    db::RecordDatabase* database = database_.get();
    connect(controller_.get(), &TestController::cardRecording, database,
            &db::RecordDatabase::addCard);
    connect(controller_.get(), &TestController::saveRecording, database,
            &db::RecordDatabase::addSaved);
    const db::DatabaseTarget target = database->target();
    const QString name = target.description;
    const QString spool = database->spoolFolder();
    connect(database, &db::RecordDatabase::away, this, [this, name, spool](const QString& words) {
        PrintNews(live_, QStringLiteral("record database %1 away: %2; lines wait in %3")
                             .arg(name, words, spool));
    });
    connect(database, &db::RecordDatabase::back, this, [this, name](qint64 sent) {
        PrintNews(
            live_,
            QStringLiteral("record database %1 back: %2 waiting lines sent").arg(name).arg(sent));
    });
    connect(database, &db::RecordDatabase::refused, this,
            [this, name, spool](const QString& words) {
                PrintNews(live_,
                          QStringLiteral("record database %1 refused: %2; nothing is sent to it, "
                                         "lines wait in %3")
                              .arg(name, words, spool));
            });
    connect(database, &db::RecordDatabase::notice, this, [this, target](const QString& words) {
        PrintNews(live_, db::RecordDatabaseNews(target, words));
    });
    connect(database, &db::RecordDatabase::lineRefused, this,
            [this, name](const QString& file, const QString& words) {
                PrintNews(live_, QStringLiteral("record database %1 refused a line: %2; it is set "
                                                "aside in %3, the others go on")
                                     .arg(name, words, file));
            });
    connect(database, &db::RecordDatabase::lineNotKept, this, [this](const QString& words) {
        recordLost_ = true;
        PrintNews(live_, QStringLiteral("record line NOT kept for the database: %1").arg(words));
    });
}

ReaderRun::~ReaderRun() = default;

void ReaderRun::setScript(std::optional<script::ScriptFile> file) {
    controller_->setScript(std::move(file));
}

void ReaderRun::start() {
    // No report of an earlier run is left for this one's, whatever ends it.
    writeJunit();
    controller_->setPseLoopMode(options_.pseLoop);
    controller_->setRemovalEndsNonStopRun(true);
    controller_->setVerdictMode(options_.strict ? VerdictMode::Strict : VerdictMode::Transport);
    // The window raises the loop count's change event when it builds the field.
    controller_->loopCountEdited();
    controller_->open();
    if (panel_.chosenReader().isEmpty()) {
        finishLater(kExitNoSupportedReader, NoSupportedReaderMessage(options_.readers.value(0)));
        return;
    }
    showLive();
}

void ReaderRun::stop() {
    controller_->serviceGate().requestStop();
    stopped_ = true;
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
    junit_.add(card.reader, cards_, card);
    writeJunit();
    const bool last = options_.cards && cards_ >= *options_.cards;
    // The live line under the card's line counts it already, or is gone with the last card.
    if (last || finishing_) {
        live_.clear();
    } else {
        showLive();
    }
    const bool shown =
        live_.printLine(stdout, options_.json ? CardJsonLine(cards_, card)
                                              : CardTextLine(cards_, card).toLocal8Bit());
    // Cards whose lines go nowhere are not tested on.
    if (!shown) finishLater(kExitBadOption);
    if (last) finishLater(-1);
}

void ReaderRun::completePending() {
    const CardOutcome card = *pending_;
    pending_.reset();
    complete(card);
}

void ReaderRun::statusChanged(const CycleStatus& status) {
    switch (status.state) {
        case CycleState::ResultNotSaved:
            // Nobody is there to save by hand: the run ends rather than test cards whose
            // results go nowhere.
            finishLater(
                kExitBadOption,
                QStringLiteral("%1: a result file could not be written in %2; the run ends.")
                    .arg(QString::fromLatin1(kRunnerName), options_.outputFolder));
            break;
        case CycleState::PowerUpFailed:
            // Its line comes with its log's save, as any card's: once the card has been taken
            // out, the removal watch chooses the reader again, which saves the log first.
            removalWatch_->start();
            break;
        case CycleState::ServiceLost:
            serviceLost();
            break;
        case CycleState::ReaderInUse:
            finishLater(kExitReaderInUse, ReaderInUseMessage(panel_.chosenReader()));
            break;
        case CycleState::None:
        case CycleState::ReaderNotSupported:
        case CycleState::NoReaderFound:
        case CycleState::WaitingForCard:
        case CycleState::CountingDown:
        case CycleState::Testing:
        case CycleState::RemoveCard:
        case CycleState::DetectingCard:
        case CycleState::ClosingWhenCardAnswers:
        case CycleState::PinRefused:
        case CycleState::ServiceNotBack:
        case CycleState::AwaitingCardAnswer:
            break;
    }
    showLive();
}

void ReaderRun::reloadLater() {
    // What the operator does: Reload. Without the service the library cannot be opened
    // again, and the program ends with that (status 1).
    QTimer::singleShot(0, this, [this] {
        if (finishing_) return;
        controller_->reload();
        if (panel_.chosenReader().isEmpty()) {
            finishLater(kExitNoSupportedReader,
                        NoSupportedReaderMessage(options_.readers.value(0)));
        }
    });
}

void ReaderRun::serviceLost() {
    if (finishing_ || serviceWaiting_) return;
    if (options_.serviceWaitSeconds == 0) {
        reloadLater();
        return;
    }
    serviceWaiting_ = true;
    serviceLostFor_.start();
    PrintNews(live_, QStringLiteral("the PC/SC service is gone; waiting up to %1 s for it.")
                         .arg(options_.serviceWaitSeconds));
    // The context died with the service: closed now, as the reload would close it.
    QTimer::singleShot(0, this, [this] {
        if (finishing_) return;
        closeDeadContext();
        serviceWatch_->start();
        showLive();
    });
}

void ReaderRun::closeDeadContext() {
    controller_->reset();
    controller_->close();
}

void ReaderRun::probeService() {
    if (finishing_) return;
    const bool timeLeft =
        serviceLostFor_.elapsed() < static_cast<qint64>(options_.serviceWaitSeconds) * 1000;
    if (timeLeft && !ServiceAnswers(controller_->serviceGate())) return;
    // Back, or waited for long enough: the reload ends the run if the library still cannot
    // be opened.
    controller_->open();
    if (panel_.chosenReader().isEmpty()) {
        // A service just started may list its readers a little later.
        if (timeLeft) {
            closeDeadContext();
            return;
        }
        serviceWatch_->stop();
        finishLater(kExitNoSupportedReader, NoSupportedReaderMessage(options_.readers.value(0)));
        return;
    }
    serviceWatch_->stop();
    serviceWaiting_ = false;
    PrintNews(live_, QStringLiteral("the PC/SC service is back after %1 s; the run goes on.")
                         .arg(QString::number(
                             static_cast<double>(serviceLostFor_.elapsed()) / 1000.0, 'f', 1)));
    showLive();
}

void ReaderRun::watchFailedPowerUp() {
    int32_t present = 1;
    const int32_t code = controller_->cardPresence(&present);
    if (code == XBR_PCSC_SCARDLISTREADERS_ERR) {
        // The listing fails on the open context once the service has gone.
        removalWatch_->stop();
        serviceLost();
        return;
    }
    if (code != XBR_SUCCESS || present != 0) return;
    removalWatch_->stop();
    controller_->chooseReader();
}

void ReaderRun::showLive() {
    if (!live_.on() || finishing_) return;
    const QString state = serviceWaiting_
                              ? QStringLiteral("PC/SC service gone, waiting for it")
                              : LiveStatusText(panel_.status(), panel_.verdict() != Verdict::None);
    live_.show(QStringLiteral("%1  cards %2, FAILED %3  %4")
                   .arg(serviceWaiting_ ? options_.readers.value(0) : panel_.chosenReader())
                   .arg(cards_)
                   .arg(summary_.failed())
                   .arg(state));
}

void ReaderRun::finishLater(int status, const QString& message) {
    if (finishing_) return;
    finishing_ = true;
    QTimer::singleShot(0, this, [this, status, message] { finish(status, message); });
}

void ReaderRun::finish(int status, const QString& message) {
    live_.clear();
    removalWatch_->stop();
    serviceWatch_->stop();
    // Whatever ends the run, a call that never returns must not hold up its end.
    controller_->serviceGate().requestStop();
    // A tested card still in the reader counts, its log saved as its removal would have
    // saved it: nobody is there to save it by hand. A call given up still holds the card,
    // and its log is saved already.
    if (pending_ && !callGivenUp()) controller_->leaveReader();
    if (pending_) completePending();
    controller_->reset();
    controller_->close();
    live_.clear();
    finishDatabase();
    if (status != kExitNoSupportedReader) printSummary();
    QStringList text;
    if (!message.isEmpty()) text << message;
    if (summary_.failed() > 0 && !options_.quiet) {
        text << CardsFailedMessage(summary_.failed(), summary_.cards());
    }
    if (interrupted()) text << InterruptedMessage(cards_, *options_.cards);
    if (!text.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(text.join(u'\n')));
    std::fflush(nullptr);
    QCoreApplication::exit(exitStatus(status));
}

void ReaderRun::finishDatabase() {
    if (!database_) return;
    // Tells what its thread found in its last try, too.
    database_->finish();
    const db::DatabaseTarget target = database_->target();
    // Its spool file let go of, as the next program finds it.
    database_.reset();
    if (IsFleetChild()) return;
    const QString waiting = RecordLinesWaitingNews(target);
    if (!waiting.isEmpty()) PrintNews(live_, waiting);
}

bool ReaderRun::interrupted() const {
    return stopped_ && options_.cards && cards_ < *options_.cards;
}

int ReaderRun::exitStatus(int reason) const {
    int status = reason < 0 ? kExitAllPassed : reason;
    if (summary_.failed() > 0) status = WorseExitStatus(status, kExitCardFailed);
    if (interrupted()) status = WorseExitStatus(status, kExitInterrupted);
    if (recordLost_ || junitLost_) status = WorseExitStatus(status, kExitBadOption);
    return status;
}

void ReaderRun::writeJunit() {
    if (junitLost_) return;
    const QString problem = junit_.write();
    if (problem.isEmpty()) return;
    junitLost_ = true;
    live_.printLine(stderr, problem.toLocal8Bit());
    // No cards are tested whose results the CI server would never see.
    finishLater(kExitBadOption);
}

void ReaderRun::printSummary() {
    if (!options_.json) {
        WriteAll(stdout, SummaryText(summary_).toLocal8Bit());
        return;
    }
    WriteAll(stdout, SummaryJsonLine(summary_) + '\n');
    if (!options_.quiet) WriteAll(stderr, SummaryText(summary_).toLocal8Bit());
}

}  // namespace qel
