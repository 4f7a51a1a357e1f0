// qel-bench-report: one HTML page of a bench's day (or week) from the session records and
// the runner's JSON lines, that opens in any browser without a network.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "DatabaseTarget.h"
#include "Inputs.h"
#include "OptionTable.h"
#include "OutputFile.h"
#include "Page.h"
#include "PasswordFile.h"
#include "RecordStore.h"
#include "Summary.h"
#include "TerminalText.h"

namespace {

constexpr const char* kProgram = "qel-bench-report";

constexpr const char* kDescription =
    R"(Writes one self-contained HTML page of the cards in FILE...: session records
(TestSession.csv, of the window or the runner) and the runner's --json output;
with --record-db, also of the record database that many stations share, for
one station (--station), one reader (--reader) and a span of time (--from,
--until: ISO 8601, such as 2026-12-17 or 2026-12-17T06:00).
Cards, PASS, FAILED and yield per reader, per day and in total; yield per hour;
test seconds and command times; failures by check and by command; the failed
cards with links to their result files.
The page never replaces a file to read, nor a file that is not a page of its
own.
Exit statuses, environment and files: see qel-bench-report(1).)";

// Debian's packaged Chart.js, which the page inlines.
constexpr const char* kDefaultChartLibrary = "/usr/share/javascript/chart.js/chart.min.js";

// Values as given on the command line; an empty text means the option was not given, and output
// starts at report.html.
struct Given {
    std::string output = "report.html";
    std::string chartLibrary;
    std::string database;
    std::string station;
    std::string reader;
    std::string from;
    std::string until;
    bool help = false;
    bool version = false;
};

// Binds each option to a field of given, which the reading fills; main builds this twice, the
// first time on a throwaway Given only for the help text.
qel::options::Table Options(Given& given) {
    return {
        qel::options::Text({"o", "output"}, "FILE", "the page to write (default report.html)",
                           given.output),
        qel::options::Text({"chart-library"}, "FILE",
                           "Chart.js to inline (default $QEL_CHART_LIBRARY, else "
                           "/usr/share/javascript/chart.js/chart.min.js)",
                           given.chartLibrary),
        qel::options::Text({"record-db"}, "URL",
                           "also the record database: a libpq connection string or "
                           "postgresql:// URL, its password from ~/.pgpass, PGPASSFILE or "
                           "PGPASSWORD",
                           given.database),
        qel::options::Text({"station"}, "NAME", "of the database, this station's cards only",
                           given.station),
        qel::options::Text({"reader"}, "NAME",
                           "of the database, this reader's cards only (its full name)",
                           given.reader),
        qel::options::Text({"from"}, "TIME", "of the database, the cards from this time on",
                           given.from),
        qel::options::Text({"until"}, "TIME", "of the database, the cards before this time",
                           given.until),
        qel::options::Switch({"h", "help"}, "this text", given.help),
        qel::options::Switch({"version"}, "the version, and exit", given.version),
    };
}

// A time of the command line: a day alone is its midnight, a time without offset this
// machine's local time. Anything else is refused, not read as the day's midnight.
std::optional<QDateTime> ReadTime(const std::string& text) {
    // An empty text is an open bound: an engaged but invalid QDateTime, unlike a refused text,
    // which is nullopt.
    if (text.empty()) return QDateTime();
    // A date, then optionally a T or a space, hours and minutes, seconds, up to three decimals,
    // and Z or ±HH:MM.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}([T "
                       "]\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?(Z|[+-]\\d{2}:\\d{2})?)?$"));
    const QString given = QString::fromLocal8Bit(text.c_str());
    if (!form.match(given).hasMatch()) return std::nullopt;
    // Ten characters means the date alone, taken as local midnight. The pattern lets through a
    // month and day the calendar lacks, which the parse leaves invalid and the check below
    // refuses.
    const QDateTime time = given.size() == 10 ? QDate::fromString(given, Qt::ISODate).startOfDay()
                                              : QDateTime::fromString(given, Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time;
}

// The database's cards as a record; none, said on stderr, when it cannot be read.
std::optional<qel::report::InputText> ReadDatabase(const Given& given) {
    // Returns nullopt, so each return fail(...) leaves the function empty after one line on
    // stderr.
    const auto fail = [](const QString& words) {
        std::cerr << kProgram << ": " << words.toStdString() << '\n';
        return std::nullopt;
    };
    const qel::db::DatabaseTarget target =
        qel::db::ReadDatabaseTarget(QString::fromLocal8Bit(given.database.c_str()));
    // An unusable target stops here with its own error.
    if (!target.usable()) return fail(QStringLiteral("--record-db: %1").arg(target.error));
    qel::db::RecordStore::Span span{QString::fromLocal8Bit(given.station.c_str()),
                                    QString::fromLocal8Bit(given.reader.c_str()),
                                    {},
                                    {}};
    // Dereferenced without a check, because main refuses a bad --from or --until before it calls
    // this.
    span.from = *ReadTime(given.from);
    span.until = *ReadTime(given.until);
    // The database's own words may hold anything a server or a hand-made role sent.
    const auto tell = [&target](const QString& words) {
        std::cerr
            << kProgram << ": "
            << qel::report::TerminalSafe(qel::db::RecordDatabaseNews(target, words)).toStdString()
            << '\n';
    };
    // A problem with the password file is told, but it does not stop the read.
    if (const QString trouble = qel::db::PasswordFileTrouble(target); !trouble.isEmpty())
        tell(trouble);
    qel::db::RecordStore store(target);
    // Notices that the server sends during the read reach stderr through tell.
    store.setNoticeHandler(tell);
    qel::report::InputText text{QStringLiteral("record database %1").arg(target.description), {}};
    // The rows land in text.content, and only Outcome::Done keeps them.
    const qel::db::RecordStore::Answer answer = store.readRecord(span, text.content);
    if (answer.outcome != qel::db::RecordStore::Outcome::Done) {
        return fail(QStringLiteral("cannot read the record database %1: %2")
                        .arg(target.description, answer.words));
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Given given;
    // The help text comes from a throwaway Given, so building it touches none of the values being
    // read.
    const std::string usage = [] {
        Given none;
        return qel::options::HelpText(
            std::string(kProgram) +
                " [-o FILE] [--chart-library FILE] [--record-db URL [--station NAME] "
                "[--reader NAME] [--from TIME] [--until TIME]] [FILE...]",
            kDescription, Options(none));
    }();
    const qel::options::Table table = Options(given);
    qel::options::Reading reading = qel::options::Read(
        table, std::vector<std::string>(argv + 1, argv + argc), qel::options::Dashes::Letters);
    // The plain arguments are the files to read, not faults.
    std::vector<QString> files;
    // Every plain argument moves to files in order; other problems stay behind for AnswerFirst.
    std::erase_if(reading.problems, [&files](const qel::options::Problem& problem) {
        if (problem.kind != qel::options::Problem::Kind::Argument) return false;
        files.push_back(QString::fromLocal8Bit(problem.argument.c_str()));
        return true;
    });
    // When AnswerFirst yields a status, main returns it without reading anything.
    if (const auto status =
            qel::options::AnswerFirst(kProgram, reading, usage, given.help, given.version)) {
        return *status;
    }
    // Both times are checked here, so ReadDatabase may dereference ReadTime's result; an empty
    // text passes.
    for (const auto& [name, text] : {std::pair{"--from", &given.from}, {"--until", &given.until}}) {
        if (ReadTime(*text)) continue;
        std::cerr << kProgram << ": " << name << " "
                  << qel::report::TerminalSafe(QString::fromLocal8Bit(text->c_str())).toStdString()
                  << ": not an ISO 8601 time, such as 2026-12-17 or 2026-12-17T06:00\n";
        return 2;
    }
    // Before anything is read: a page never takes the place of a file it was to be made of.
    const QString output = QString::fromLocal8Bit(given.output.c_str());
    // Exit 2 on refusal; the output name and the reason both go through TerminalSafe, since either
    // may hold whatever was given.
    if (const QString refused = qel::report::RefusedOutput(output, files); !refused.isEmpty()) {
        std::cerr << kProgram << ": -o "
                  << qel::report::TerminalSafe(output + u' ' + refused).toStdString()
                  << "; nothing written\n";
        return 2;
    }
    std::vector<qel::report::InputText> texts;
    // A database that cannot be read ends with 2 and no page, even when files were given.
    if (!given.database.empty()) {
        const auto fromDatabase = ReadDatabase(given);
        if (!fromDatabase) return 2;
        texts.push_back(*fromDatabase);
    } else if (!given.station.empty() || !given.reader.empty() || !given.from.empty() ||
               !given.until.empty()) {
        // The span options mean nothing without a database, so they are refused rather than
        // ignored.
        std::cerr << kProgram << ": --station, --reader, --from and --until go with --record-db\n"
                  << "Try '" << kProgram << " --help'.\n";
        return 2;
    }
    // With neither files nor a database, the usage text follows the message.
    if (files.empty() && texts.empty()) {
        std::cerr << kProgram << ": no file to read\n" << usage;
        return 2;
    }

    // --chart-library first, then QEL_CHART_LIBRARY, then the packaged path; an empty value at one
    // step falls through to the next.
    QString libraryPath = QString::fromLocal8Bit(given.chartLibrary.c_str());
    if (libraryPath.isEmpty()) libraryPath = qEnvironmentVariable("QEL_CHART_LIBRARY");
    if (libraryPath.isEmpty()) libraryPath = QString::fromLatin1(kDefaultChartLibrary);
    QFile library(libraryPath);
    if (!library.open(QIODevice::ReadOnly)) {
        std::cerr << kProgram << ": cannot read the chart library " << libraryPath.toStdString()
                  << " (" << library.errorString().toStdString()
                  << "); install libjs-chart.js or name its chart.min.js with --chart-library\n";
        return 2;
    }
    // The whole library is held in memory and inlined by PageHtml.
    const QByteArray chartLibrary = library.readAll();

    // ReadInputs gets the absolute directory the page will be written to, along with the files and
    // the database text.
    const qel::report::Inputs inputs =
        qel::report::ReadInputs(files, QFileInfo(output).absolutePath(), texts);
    // Every problem goes to stderr, escaped; the page shows at most the first 300.
    for (const auto& problem : inputs.problems) {
        std::cerr << kProgram << ": " << qel::report::TerminalSafe(problem.text()).toStdString()
                  << '\n';
    }

    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed write
    // leaves any file at output unchanged.
    QSaveFile page(output);
    const QByteArray html = qel::report::PageHtml(qel::report::Summarize(inputs), chartLibrary);
    // A short write counts as a failure, as do an open or a commit error.
    if (!page.open(QIODevice::WriteOnly) || page.write(html) != html.size() || !page.commit()) {
        std::cerr << kProgram << ": cannot write " << given.output << " ("
                  << page.errorString().toStdString() << ")\n";
        return 2;
    }
    // The page is written even when no entry of inputs.files is usable, but the exit status is
    // then 2; otherwise it is 1 when any input problem was told, 0 when none was.
    const bool anyUsable = std::any_of(inputs.files.begin(), inputs.files.end(),
                                       [](const auto& file) { return file.usable; });
    if (!anyUsable) return 2;
    return inputs.problems.empty() ? 0 : 1;
}
