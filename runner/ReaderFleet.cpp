#include "ReaderFleet.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <array>
#include <cstdio>

#include "CardReport.h"
#include "ExitStatus.h"
#include "ReaderPick.h"
#include "engine/ReaderChoice.h"
#include "engine/ReturnCodeName.h"
#include "engine/SupportedReader.h"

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

QStringList ChildArguments(const RunOptions& options, const QString& fullName,
                           const QString& folder) {
    QStringList arguments{QStringLiteral("--reader"), fullName, QStringLiteral("--json"),
                          QStringLiteral("--output"), folder};
    if (options.cards) arguments << QStringLiteral("--cards") << QString::number(*options.cards);
    arguments << QStringLiteral("--loop-count") << QString::number(options.loopCount)
              << QStringLiteral("--countdown") << QString::number(options.countdownSeconds);
    if (options.nonStop) arguments << QStringLiteral("--non-stop");
    if (options.autoReload) {
        arguments << QStringLiteral("--auto-reload") << QStringLiteral("--reload-delay")
                  << QString::number(options.reloadDelaySeconds);
    }
    if (!options.save) arguments << QStringLiteral("--no-save");
    if (options.pseLoop) arguments << QStringLiteral("--pse-loop");
    return arguments;
}

ReaderFleet::ReaderFleet(const RunOptions& options, QString program, QObject* parent)
    : QObject(parent), options_(options), program_(std::move(program)) {}

ReaderFleet::~ReaderFleet() = default;

std::vector<QString> ReaderFleet::readersToTest(int* failure, QString* message) const {
    SCARDCONTEXT context = 0;
    const int32_t opened = InitLibrary_WIN(&context);
    if (opened != XBR_SUCCESS) {
        *failure = kExitLibraryNotOpened;
        std::array<char, 64> name{};
        *message =
            LibraryNotOpenedMessage(QString::fromLatin1(GetReturnCodeName(opened, name.data())));
        return {};
    }
    std::array<ReaderEntry, kMaxReaders> entries{};
    std::array<XBR_READERSTATE, kMaxReaders> states{};
    uint32_t count = 0;
    const bool listed =
        ListReader_WIN(context, entries.data(), states.data(), &count) == XBR_SUCCESS;
    CloseLibrary_WIN(context);

    std::vector<ListedReader> readers;
    for (uint32_t i = 0; listed && i < std::min<uint32_t>(count, kMaxReaders); ++i) {
        readers.push_back({QString::fromLocal8Bit(
                               entries[i].slotDescription,
                               static_cast<qsizetype>(strnlen(entries[i].slotDescription,
                                                              sizeof entries[i].slotDescription))),
                           QString::fromStdString(FullReaderName(entries[i]))});
    }
    const SupportedName prefix = SupportedNamePrefix(ReaderTable{}.SupportedReaderName);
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
    if (failure != 0) {
        finish(failure, message);
        return;
    }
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
    // this process die without passing it on.
    c.process.setChildProcessModifier([] {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    connect(&c.process, &QProcess::readyReadStandardOutput, this, [this, &c] { readCards(c); });
    connect(&c.process, &QProcess::readyReadStandardError, this,
            [this, &c] { readErrors(c, false); });
    connect(&c.process, &QProcess::finished, this,
            [this, &c](int code, QProcess::ExitStatus how) { childEnded(c, code, how); });
    connect(&c.process, &QProcess::errorOccurred, this, [this, &c](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            childEnded(c, kExitLibraryNotOpened, QProcess::CrashExit);
    });
    c.process.start(program_, ChildArguments(options_, fullName, QDir(c.folder).absolutePath()));
}

void ReaderFleet::readCards(Child& child) {
    while (child.process.canReadLine()) {
        const QByteArray line = child.process.readLine().trimmed();
        const std::optional<NumberedCard> card = CardFromJsonLine(line);
        if (!card) {
            std::fprintf(stderr, "[%s] %s\n", qPrintable(child.fullName), line.constData());
            continue;
        }
        child.summary.add(card->card);
        if (options_.json) {
            std::printf("%s\n", line.constData());
        } else {
            CardOutcome shown = card->card;
            if (!shown.resultFile.isEmpty())
                shown.resultFile = child.folder + u'/' + shown.resultFile;
            std::printf("%s  %s\n", qPrintable(child.fullName),
                        qPrintable(CardTextLine(card->number, shown)));
        }
        std::fflush(stdout);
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
    child.exitStatus = how == QProcess::NormalExit ? exitCode : kExitLibraryNotOpened;
    if (child.exitStatus != kExitAllPassed && child.exitStatus != kExitCardFailed) {
        std::fprintf(stderr, "%s: reader '%s' ended with status %d; the others go on.\n",
                     kRunnerName, qPrintable(child.fullName), child.exitStatus);
    }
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

void ReaderFleet::finish(int status, const QString& message) {
    if (status < 0) {
        std::vector<std::pair<QString, RunSummary>> rows;
        RunSummary total;
        int childFailure = 0;
        for (const auto& c : children_) {
            rows.emplace_back(c->fullName, c->summary);
            total.merge(c->summary);
            if (childFailure == 0 && c->exitStatus != kExitAllPassed &&
                c->exitStatus != kExitCardFailed) {
                childFailure = c->exitStatus;
            }
        }
        const QByteArray text = CombinedSummaryText(rows).toLocal8Bit();
        std::FILE* to = options_.json ? stderr : stdout;
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), to);
        // A failed card says most about the cards; otherwise a reader that could not run
        // makes the run fail with its own status.
        status = total.failed() > 0 ? kExitCardFailed : childFailure;
        if (total.failed() > 0)
            std::fprintf(stderr, "%s\n",
                         qPrintable(CardsFailedMessage(total.failed(), total.cards())));
    } else if (!message.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
    std::fflush(nullptr);
    QTimer::singleShot(0, qApp, [status] { QCoreApplication::exit(status); });
}

}  // namespace qel
