// qel-bench-run on the virtual bench: its cost per command beside the same commands sent
// straight through libpcsclite, in alternating rounds so that the machine's drift cancels;
// the ratio of medians is printed. Each round is a fresh runner process and a fresh card:
// the runner reports the time of the card's script (what "Performance (Sec)" shows) in its
// JSON line, and the raw run times the same connect and commands. Then the whole process,
// start to exit, per card, beside the script's own time.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CardReport.h"
#include "RawScript.h"
#include "VirtualBench.h"

namespace {

constexpr double kScriptTarget = 1.10;  // at most, the card's script per command over raw

struct Options {
    int rounds = 11;
    int loopCount = 99;
    // Other builds of the runner may be held against the same yardstick; given more than
    // once, they take turns in the same rounds (a build before a change beside one after).
    QStringList runners;
    bool strict = false;  // the runner's strict verdict, whose checks run on every response
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--strict") {
            options.strict = true;
            continue;
        }
        if (i + 1 >= argc) break;
        const char* value = argv[++i];
        if (name == "--rounds") options.rounds = std::atoi(value);
        if (name == "--loop") options.loopCount = std::atoi(value);
        if (name == "--runner") options.runners << QString::fromLocal8Bit(value);
    }
    if (options.runners.isEmpty()) options.runners << QStringLiteral(QEL_BENCH_RUN_PATH);
    return options;
}

struct RunnerRound {
    double scriptSeconds;
    int commands;
    double processSeconds;
};

// One card tested by a runner process, from its start to its exit.
RunnerRound RunnerCard(const Options& options, const QString& path, const QString& folder) {
    QProcess runner;
    runner.setWorkingDirectory(folder);
    QElapsedTimer clock;
    clock.start();
    QStringList arguments{
        "--cards",      "1",
        "--countdown",  "1",
        "--no-save",    "--json",
        "--loop-count", QString::number(options.loopCount),
        "--reader",     QString::fromStdString(qel::test::VirtualBench::readerName(0))};
    if (options.strict) arguments << QStringLiteral("--strict");
    runner.start(path, arguments);
    if (!runner.waitForFinished(60000) || runner.exitCode() != 0) {
        std::fprintf(stderr, "the runner failed: %s\n", runner.readAllStandardError().constData());
        std::exit(1);
    }
    const double processSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // The card's line; the summary object follows it.
    const auto card = qel::CardFromJsonLine(runner.readAllStandardOutput().split('\n').value(0));
    if (!card || card->card.verdict != qel::Verdict::Pass) {
        std::fprintf(stderr, "the card did not pass\n");
        std::exit(1);
    }
    return {card->card.seconds, card->card.commandsSent, processSeconds};
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) return 1;
    qel::test::VirtualBench bench;
    const std::string reader = qel::test::VirtualBench::readerName(0);
    const auto commands = qel::bench::ScriptCommands(qel::TestState{}, options.loopCount);
    const auto count = static_cast<double>(commands.size());

    const auto ends = static_cast<std::size_t>(options.runners.size());
    std::vector<std::vector<double>> process(ends);
    std::vector<std::function<double()>> frontEnds;
    bool inserted = false;
    for (std::size_t end = 0; end < ends; ++end) {
        frontEnds.emplace_back([&, end] {
            // One card for every round, as the window's benchmark keeps one.
            if (!std::exchange(inserted, true)) bench.insert(0);
            const RunnerRound r =
                RunnerCard(options, options.runners[static_cast<qsizetype>(end)], folder.path());
            if (r.commands != static_cast<int>(commands.size())) {
                std::fprintf(stderr, "the runner sent %d commands, not %zu\n", r.commands,
                             commands.size());
                std::exit(1);
            }
            process[end].push_back(r.processSeconds);
            return r.scriptSeconds;
        });
    }
    const auto results =
        qel::bench::CompareWithRaw(reader, options.loopCount, options.rounds, frontEnds);
    std::printf(
        "runner on the virtual bench, median of %d alternating rounds, %zu commands a card\n",
        options.rounds, commands.size());
    for (std::size_t end = 0; end < ends; ++end) {
        if (ends > 1) std::printf("%s\n", qPrintable(options.runners[static_cast<qsizetype>(end)]));
        qel::bench::PrintComparison("card script", "runner", results[end], kScriptTarget);
        process[end].erase(process[end].begin());  // the first round pays for the caches
        std::printf("whole process %8.3f s per card (1 s of it the countdown), script %6.3f s\n",
                    qel::bench::Median(process[end]), results[end].frontEnd * count);
    }
    return 0;
}
