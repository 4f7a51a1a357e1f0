// qel-bench-report: one HTML page of a bench's day (or week) from the session records and
// the runner's JSON lines, that opens in any browser without a network.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "Inputs.h"
#include "OptionTable.h"
#include "Page.h"
#include "Summary.h"

namespace {

constexpr const char* kProgram = "qel-bench-report";

constexpr const char* kDescription =
    R"(Writes one self-contained HTML page of the cards in FILE...: session records
(TestSession.csv, of the window or the runner) and the runner's --json output.
Cards, PASS, FAILED and yield per reader, per day and in total; yield per hour;
test seconds and command times; failures by check and by command; the failed
cards with links to their result files.
Exit status: 0 every file read whole; 1 some lines or files skipped (each named
on stderr and in the page); 2 no file could be read, the chart library or the
page could not be, or a bad command line.)";

// Debian's packaged Chart.js, which the page inlines.
constexpr const char* kDefaultChartLibrary = "/usr/share/javascript/chart.js/chart.min.js";

struct Given {
    std::string output = "report.html";
    std::string chartLibrary;
    bool help = false;
    bool version = false;
};

qel::options::Table Options(Given& given) {
    return {
        qel::options::Text({"o", "output"}, "FILE", "the page to write (default report.html)",
                           given.output),
        qel::options::Text({"chart-library"}, "FILE",
                           "Chart.js to inline (default $QEL_CHART_LIBRARY, else "
                           "/usr/share/javascript/chart.js/chart.min.js)",
                           given.chartLibrary),
        qel::options::Switch({"h", "help"}, "this text", given.help),
        qel::options::Switch({"version"}, "the version, and exit", given.version),
    };
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Given given;
    const std::string usage = [] {
        Given none;
        return qel::options::HelpText(
            std::string(kProgram) + " [-o FILE] [--chart-library FILE] FILE...", kDescription,
            Options(none));
    }();
    const qel::options::Table table = Options(given);
    qel::options::Reading reading = qel::options::Read(
        table, std::vector<std::string>(argv + 1, argv + argc), qel::options::Dashes::Letters);
    // The plain arguments are the files to read, not faults.
    std::vector<QString> files;
    std::erase_if(reading.problems, [&files](const qel::options::Problem& problem) {
        if (problem.kind != qel::options::Problem::Kind::Argument) return false;
        files.push_back(QString::fromLocal8Bit(problem.argument.c_str()));
        return true;
    });
    if (const auto status =
            qel::options::AnswerFirst(kProgram, reading, usage, given.help, given.version)) {
        return *status;
    }
    if (files.empty()) {
        std::cerr << kProgram << ": no file to read\n" << usage;
        return 2;
    }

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
    const QByteArray chartLibrary = library.readAll();

    const QString output = QString::fromLocal8Bit(given.output.c_str());
    const qel::report::Inputs inputs =
        qel::report::ReadInputs(files, QFileInfo(output).absolutePath());
    for (const auto& problem : inputs.problems) {
        std::cerr << kProgram << ": " << problem.text().toStdString() << '\n';
    }

    QSaveFile page(output);
    const QByteArray html = qel::report::PageHtml(qel::report::Summarize(inputs), chartLibrary);
    if (!page.open(QIODevice::WriteOnly) || page.write(html) != html.size() || !page.commit()) {
        std::cerr << kProgram << ": cannot write " << given.output << " ("
                  << page.errorString().toStdString() << ")\n";
        return 2;
    }
    const bool anyUsable = std::any_of(inputs.files.begin(), inputs.files.end(),
                                       [](const auto& file) { return file.usable; });
    if (!anyUsable) return 2;
    return inputs.problems.empty() ? 0 : 1;
}
