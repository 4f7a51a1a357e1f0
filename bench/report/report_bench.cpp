// qel-bench-report on a big record: a session record of N card lines (100,000 by default,
// four readers over two days, one card in twenty failed) and the same cards as the
// runner's JSON lines, each reported by a report process beside a process that merely
// reads the same file (cat), in alternating rounds so that the machine's drift cancels.
// The medians and their ratio are printed; nothing is judged.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CardReport.h"
#include "results/SessionRecord.h"

namespace {

// Defaults for a run with no arguments; each field can be replaced by its flag on the command
// line.
struct Options {
    int cards = 100000;
    int rounds = 5;
    QString report = QStringLiteral(QEL_BENCH_REPORT_PATH);
    QString folder;  // where the records and the page stay; a temporary folder by default
};

// Reads flags as name and value pairs, stepping by two, so a name without a value after it is
// ignored. An unknown name is skipped together with the word after it. std::atoi turns text that
// is not a number into 0.
Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--cards") options.cards = std::atoi(argv[i + 1]);
        if (name == "--rounds") options.rounds = std::atoi(argv[i + 1]);
        if (name == "--report") options.report = QString::fromLocal8Bit(argv[i + 1]);
        if (name == "--folder") options.folder = QString::fromLocal8Bit(argv[i + 1]);
    }
    return options;
}

// Builds card `number` from the number alone, so every run writes the same files. The finish time
// spreads 172800 s (two days) over 100000 cards: card 50000 lands 86400 s after the start. The
// 64-bit constant keeps 100000 × 172800 from overflowing an int. The reader is number % 4, which
// gives four readers. Cards with number % 20 == 7 fail (7, 27, 47, …). Among those, card 27 (27 %
// 3 == 0) fails on SelectPF, while card 7 fails on ReadRec with result file TestResult_000007.log.
qel::CardOutcome Card(int number) {
    qel::CardOutcome card;
    const QDateTime start(QDate(2026, 12, 15), QTime(6, 0), Qt::OffsetFromUTC, 3600);
    card.finishedAt = start.addSecs(number * 172800LL / 100000);
    card.reader = QStringLiteral("Acme KVR480 00 0%1").arg(number % 4);
    card.atr = QByteArray::fromHex("3B8F8001804F0CA000000306030001000000006A");
    card.verdict = number % 20 == 7 ? qel::Verdict::Failed : qel::Verdict::Pass;
    // Seconds run from 1.20 to 2.16, since number % 97 goes from 0 to 96.
    card.seconds = 1.2 + (number % 97) / 100.0;
    card.secondsText = QString::number(card.seconds, 'f', 4);
    card.commandsSent = 41;
    if (card.verdict == qel::Verdict::Failed) {
        card.firstFailure = number % 3 == 0 ? QStringLiteral("status 6A 82")
                                            : QStringLiteral("XBR_PCSC_SCARDTRANSMIT_ERR");
        card.failedCommand =
            number % 3 == 0 ? QStringLiteral("SelectPF") : QStringLiteral("ReadRec");
        card.resultFile = QStringLiteral("TestResult_%1.log").arg(number, 6, 10, QLatin1Char('0'));
    }
    card.verdictMode = qel::VerdictMode::Strict;
    card.commandTimes =
        qel::CommandTimes{200 + number % 50, 600 + number % 300, 900 + number % 900};
    return card;
}

// Writes the header once, then for each card, numbered from 1, one CSV line and one JSON line. It
// returns false only when a file cannot be opened.
bool WriteFiles(const Options& options, const QString& record, const QString& json) {
    QFile csv(record);
    QFile lines(json);
    if (!csv.open(QIODevice::WriteOnly) || !lines.open(QIODevice::WriteOnly)) return false;
    csv.write(qel::SessionRecordHeader());
    for (int i = 1; i <= options.cards; ++i) {
        const qel::CardOutcome card = Card(i);
        csv.write(qel::SessionRecordCardLine(card, QString()));
        lines.write(qel::CardJsonLine(i, card) + '\n');
    }
    return true;
}

// Times one process from start to exit. Its standard output goes to the null device, so printing
// does not add to the time. A timeout of 600 s or a nonzero exit prints the process's stderr and
// ends the whole benchmark with status 1.
double ProcessSeconds(const QString& program, const QStringList& arguments, const QString& folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "report_bench: %s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        std::exit(1);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// Sorts a copy and takes the upper middle value: {3, 1, 2, 4} sorts to {1, 2, 3, 4} and gives
// index 2, the value 3.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Options options = ParseOptions(argc, argv);
    QTemporaryDir temporary;
    // The path is empty only when the temporary folder could not be made and no --folder was
    // given. The check below catches that case.
    const QString folder = options.folder.isEmpty() ? temporary.path() : options.folder;
    const QString record = QDir(folder).filePath(QStringLiteral("TestSession.csv"));
    const QString json = QDir(folder).filePath(QStringLiteral("run.jsonl"));
    if (folder.isEmpty() || !WriteFiles(options, record, json)) {
        std::fprintf(stderr, "report_bench: cannot write the records\n");
        return 1;
    }
    std::printf("%d cards: record %lld bytes, JSON lines %lld bytes\n", options.cards,
                static_cast<long long>(QFileInfo(record).size()),
                static_cast<long long>(QFileInfo(json).size()));
    // Each file is measured on its own. Inside a round, cat runs just before the report, so both
    // meet nearly the same machine state.
    for (const QString& file : {record, json}) {
        std::vector<double> read;
        std::vector<double> report;
        for (int round = 0; round < options.rounds; ++round) {
            read.push_back(ProcessSeconds(QStringLiteral("cat"), {file}, folder));
            // The report runs in the folder and rewrites page.html there each round. The size
            // printed below is therefore the last round's page.
            report.push_back(ProcessSeconds(options.report, {file, "-o", "page.html"}, folder));
        }
        const double readMedian = Median(read);
        const double reportMedian = Median(report);
        // The ratio is a ratio of medians: a 0.800 s report beside a 0.020 s read prints 40.0.
        std::printf("%-16s read (cat) %.3f s, report %.3f s, page %lld bytes: report/read %.1f\n",
                    qPrintable(QFileInfo(file).fileName()), readMedian, reportMedian,
                    static_cast<long long>(QFileInfo(QDir(folder).filePath("page.html")).size()),
                    reportMedian / readMedian);
    }
    return 0;
}
