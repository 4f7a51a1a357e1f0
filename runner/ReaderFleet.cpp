#include "ReaderFleet.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <array>
#include <cstdio>

#include "CardReport.h"
#include "ExitStatus.h"
#include "Output.h"
#include "ReaderPick.h"
#include "RecordNews.h"
#include "control/ReaderChoice.h"
#include "control/ServiceProbe.h"
#include "control/SupportedReader.h"

namespace qel {

struct ReaderFleet::Child {
    QString fullName;
    QString folder;
    QProcess process;
    RunSummary summary;
    QByteArray errors;  // stderr up to its next line end
    bool ended = false;
    int exitStatus = 0;
};

ReaderFleet::ReaderFleet(const RunOptions& options, QString program, QObject* parent)
    : QObject(parent),
      options_(options),
      program_(std::move(program)),
      junit_(options.junitFile, options.outputFolder) {}

ReaderFleet::~ReaderFleet() = default;

std::vector<QString> ReaderFleet::readersToTest(int* failure, QString* message) const {
    // Before any child runs, and on a context of its own: the children each open theirs.
    ServiceGate gate;
    const Result<std::vector<ReaderEntry>> entries = ListServiceReaders(gate);
    if (!entries) {
        *failure = kExitLibraryNotOpened;
        *message = LibraryNotOpenedMessage(entries.error());
        return {};
    }
    std::vector<ListedReader> readers;
    for (const ReaderEntry& entry : *entries) {
        readers.push_back(
            {QString::fromLocal8Bit(entry.slotDescription,
                                    static_cast<qsizetype>(strnlen(entry.slotDescription,
                                                                   sizeof entry.slotDescription))),
             QString::fromStdString(FullReaderName(entry))});
    }
    const SupportedName prefix =
        SupportedNamePrefix(ReaderTable{}.SupportedReaderName, options_.readerNameFile);
    const auto supported = [&](const QString& text) {
        return IsSupportedReaderText(text.toLocal8Bit(), prefix);
    };
    std::vector<QString> chosen;
    if (options_.allReaders) {
        for (const ListedReader& reader : readers) {
            if (supported(reader.text)) chosen.push_back(reader.fullName);
        }
        if (chosen.empty()) {
            *failure = kExitNoSupportedReader;
            *message = NoSupportedReaderMessage(QString());
        }
        return chosen;
    }
    for (const QString& wanted : options_.readers) {
        const int index = PickReader(readers, wanted, supported);
        const QString fullName =
            index < 0 ? QString() : readers[static_cast<std::size_t>(index)].fullName;
        if (index < 0 || std::find(chosen.begin(), chosen.end(), fullName) != chosen.end()) {
            // A run that cannot test every reader asked for is not started at all.
            *failure = kExitNoSupportedReader;
            *message = NoSupportedReaderMessage(wanted);
            return {};
        }
        chosen.push_back(fullName);
    }
    return chosen;
}

void ReaderFleet::start() {
    int failure = 0;
    QString message;
    const std::vector<QString> readers = readersToTest(&failure, &message);
    for (const QString& fullName : readers) junit_.addReader(fullName);
    writeJunit();
    if (failure != 0) {
        finish(failure, message);
        return;
    }
    for (const QString& fullName : readers) nameWidth_ = std::max(nameWidth_, fullName.size());
    for (const QString& fullName : readers) launch(fullName);
}

void ReaderFleet::launch(const QString& fullName) {
    auto child = std::make_unique<Child>();
    child->fullName = fullName;
    child->folder = ReaderFolderName(fullName);
    QDir().mkpath(child->folder);
    Child& c = *child;
    children_.push_back(std::move(child));

    // A group of its own, so that Ctrl-C on the terminal reaches this process alone and
    // each child gets the one orderly request passed on from here; and a SIGTERM should
    // this process die without passing it on (killed, crashed), so that the child still
    // ends as on Ctrl-C: its record, result file and trace complete. Had this process
    // died before the request took effect, the child would never hear of it.
    const pid_t parent = getpid();
    c.process.setChildProcessModifier([parent] {
        setpgid(0, 0);
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(kExitInterrupted);
    });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kFleetChildVariable), QStringLiteral("1"));
    c.process.setProcessEnvironment(environment);
    connect(&c.process, &QProcess::readyReadStandardOutput, this, [this, &c] { readCards(c); });
    connect(&c.process, &QProcess::readyReadStandardError, this,
            [this, &c] { readErrors(c, false); });
    connect(&c.process, &QProcess::finished, this,
            [this, &c](int code, QProcess::ExitStatus how) { childEnded(c, code, how); });
    connect(&c.process, &QProcess::errorOccurred, this, [this, &c](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || c.ended) return;
        std::fprintf(stderr, "%s: reader '%s': %s\n", kRunnerName, qPrintable(c.fullName),
                     qPrintable(c.process.errorString()));
        c.ended = true;
        c.exitStatus = kExitBadOption;
        endIfAllEnded();
    });
    c.process.start(program_, ChildArguments(options_, fullName, QDir(c.folder).absolutePath()));
}

void ReaderFleet::readCards(Child& child) {
    while (child.process.canReadLine()) {
        const QByteArray line = child.process.readLine().trimmed();
        // Its own summary is left out: the combined one holds the same figures.
        if (IsSummaryJsonLine(line)) continue;
        const std::optional<NumberedCard> card = CardFromJsonLine(line);
        if (!card) {
            std::fprintf(stderr, "[%s] %s\n", qPrintable(child.fullName), line.constData());
            continue;
        }
        child.summary.add(card->card);
        // The result file as a path from the run's output folder, where it lies.
        CardOutcome shown = card->card;
        if (!shown.resultFile.isEmpty()) shown.resultFile = child.folder + u'/' + shown.resultFile;
        QByteArray shownLine;
        if (options_.json) {
            QJsonObject object = QJsonDocument::fromJson(line).object();
            object.insert(QStringLiteral("resultFile"), shown.resultFile);
            shownLine = QJsonDocument(object).toJson(QJsonDocument::Compact);
        } else {
            shownLine = (child.fullName.leftJustified(nameWidth_) + QStringLiteral("  ") +
                         CardTextLine(card->number, shown))
                            .toLocal8Bit();
        }
        junit_.add(child.fullName, card->number, shown);
        writeJunit();
        // Cards whose lines go nowhere are not tested on: the run ends as on Ctrl-C.
        if (!WriteAll(stdout, shownLine + '\n')) stop();
    }
}

void ReaderFleet::readErrors(Child& child, bool ended) {
    child.errors += child.process.readAllStandardError();
    if (ended && !child.errors.isEmpty() && !child.errors.endsWith('\n')) child.errors += '\n';
    // A child's own summary is left out: the combined one holds the same figures. What it
    // has to say otherwise starts with the program's name.
    const QByteArray ownLine = QByteArray(kRunnerName) + ':';
    for (qsizetype end = child.errors.indexOf('\n'); end >= 0; end = child.errors.indexOf('\n')) {
        const QByteArray line = child.errors.left(end);
        child.errors.remove(0, end + 1);
        if (line.startsWith(ownLine)) {
            std::fprintf(stderr, "[%s] %s\n", qPrintable(child.fullName), line.constData());
        }
    }
    std::fflush(stderr);
}

void ReaderFleet::childEnded(Child& child, int exitCode, QProcess::ExitStatus how) {
    if (child.ended) return;
    readCards(child);
    readErrors(child, true);
    child.ended = true;
    if (how == QProcess::NormalExit) {
        child.exitStatus = exitCode;
        // A reader that ends because the run was asked to end is no news.
        const bool news = child.exitStatus != kExitAllPassed &&
                          child.exitStatus != kExitCardFailed &&
                          !(stopping_ && child.exitStatus == kExitInterrupted);
        if (news) {
            const bool othersGoOn = std::any_of(children_.begin(), children_.end(),
                                                [](const auto& c) { return !c->ended; });
            std::fprintf(stderr, "%s: reader '%s' ended with status %d%s.\n", kRunnerName,
                         qPrintable(child.fullName), child.exitStatus,
                         othersGoOn ? "; the others go on" : "");
        }
    } else {
        // Killed or crashed: its cards were cut short, whatever it would have said.
        child.exitStatus = kExitInterrupted;
        std::fprintf(stderr, "%s\n", qPrintable(ReaderSignalledMessage(child.fullName, exitCode)));
    }
    endIfAllEnded();
}

void ReaderFleet::endIfAllEnded() {
    for (const auto& c : children_) {
        if (!c->ended) return;
    }
    finish(-1, QString());
}

void ReaderFleet::stop() {
    if (stopping_) return;
    stopping_ = true;
    for (const auto& c : children_) {
        if (!c->ended && c->process.processId() > 0) {
            ::kill(static_cast<pid_t>(c->process.processId()), SIGTERM);
        }
    }
    if (children_.empty()) finish(-1, QString());
}

void ReaderFleet::writeJunit() {
    if (junitLost_) return;
    const QString problem = junit_.write();
    if (problem.isEmpty()) return;
    junitLost_ = true;
    std::fprintf(stderr, "%s\n", qPrintable(problem));
    stop();
}

void ReaderFleet::tellRecordLinesWaiting() const {
    if (options_.recordDatabase.isEmpty()) return;
    const QString waiting = RecordLinesWaitingNews(db::ReadDatabaseTarget(options_.recordDatabase));
    if (!waiting.isEmpty()) std::fprintf(stderr, "%s: %s\n", kRunnerName, qPrintable(waiting));
}

void ReaderFleet::finish(int status, const QString& message) {
    if (status < 0) {
        std::vector<std::pair<QString, RunSummary>> rows;
        RunSummary total;
        // The readers' statuses by the same precedence as within one reader's run.
        status = kExitAllPassed;
        for (const auto& c : children_) {
            rows.emplace_back(c->fullName, c->summary);
            total.merge(c->summary);
            status = WorseExitStatus(status, c->exitStatus);
        }
        if (total.failed() > 0) status = WorseExitStatus(status, kExitCardFailed);
        if (junitLost_) status = WorseExitStatus(status, kExitBadOption);
        tellRecordLinesWaiting();
        if (options_.json) {
            WriteAll(stdout, CombinedSummaryJsonLine(rows) + '\n');
            if (!options_.quiet) WriteAll(stderr, CombinedSummaryText(rows).toLocal8Bit());
        } else {
            WriteAll(stdout, CombinedSummaryText(rows).toLocal8Bit());
        }
        if (total.failed() > 0 && !options_.quiet)
            std::fprintf(stderr, "%s\n",
                         qPrintable(CardsFailedMessage(total.failed(), total.cards())));
    } else if (!message.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
    std::fflush(nullptr);
    QTimer::singleShot(0, qApp, [status] { QCoreApplication::exit(status); });
}

}  // namespace qel
