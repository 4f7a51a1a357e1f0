// The utility on the virtual bench, measured three ways in one run, each figure printed
// beside its target:
//  1. a whole test run in the window: the card's script seconds as the window shows them,
//     per command, beside the same commands sent straight through libpcsclite, with the
//     yardstick the runner's benchmark shares; then what the run spends around the script
//     (power-up, verdict, result) and the event-loop turn after it, which shows its result;
//  2. the utility's CPU while it waits for a card, beside the same window idle;
//  3. non-stop runs: their rate beside raw transmits of the same commands in alternating
//     rounds; then one long run, its resident memory sampled while it runs, and how often
//     the log view was painted meanwhile.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Main_QelTest.h"
#include "RawScript.h"
#include "VirtualBench.h"
#include "control/MessageLog.h"
#include "control/PinSetting.h"
#include "control/TestController.h"

namespace {

using Clock = std::chrono::steady_clock;
using qel::bench::Bytes;
using qel::bench::Median;
using qel::bench::RawRunSeconds;
using qel::bench::ScriptCommands;

// What the issue of this benchmark asks for.
constexpr double kTraceOffTarget = 1.10;  // at most, the card's script per command over raw
constexpr double kTraceOnTarget = 1.35;   // at most, the same with the library trace on
constexpr double kIdleCpuTarget = 0.5;    // at most, percent of a core while detecting
constexpr double kNonStopTarget = 0.90;   // at least, non-stop rate over raw
constexpr double kMemoryTarget = 1.01;    // at most, resident end over resident at 10 %

struct Options {
    int rounds = 21;
    int loopCount = 99;
    double idleSeconds = 6;
    int nonStopCommands = 100000;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--rounds") options.rounds = std::atoi(value);
        if (name == "--loop") options.loopCount = std::atoi(value);
        if (name == "--idle-seconds") options.idleSeconds = std::atof(value);
        if (name == "--nonstop-commands") options.nonStopCommands = std::atoi(value);
    }
    return options;
}

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Waits in the event loop as the program does, without polling of our own.
void RunEventsFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

struct RunTimes {
    double script;  // the card's seconds as "Performance (Sec)" shows them
    double run;     // the tick that runs the whole test: power-up, script, log and result
    double show;    // the event-loop turn after it, which delivers and paints what it changed
};

// One whole test run as the countdown's last tick starts it, then the turn of the event
// loop that shows it.
RunTimes UtilityRun(TForm1& window) {
    qel::TestController& controller = *window.controller();
    qel::TestState& state = controller.state();
    state.CountDown = 0;
    const auto start = Clock::now();
    controller.countDown();
    const auto ran = Clock::now();
    QCoreApplication::processEvents();
    const RunTimes times{window.PerformanceEdit->text().toDouble(),
                         std::chrono::duration<double>(ran - start).count(),
                         std::chrono::duration<double>(Clock::now() - ran).count()};
    if (window.TestResultEdit->text() != QStringLiteral("PASS")) {
        std::fprintf(stderr, "the card did not pass: %s\n",
                     qPrintable(controller.messageLog().lines().join(QLatin1Char('\n'))));
        std::exit(1);
    }
    // What the removal would do, outside the measurement: release the card, empty the log.
    controller.cardDrawTimer().stop();
    controller.decTimeTimer().stop();
    CloseReader_WIN(state.connection.hCard);
    state.connection.hCard = 0;
    controller.messageLog().clear();
    return times;
}

void CompareRuns(TForm1& window, const Options& options, const char* label, double target) {
    std::vector<double> beside, shown;
    const auto result = qel::bench::CompareWithRaw(qel::test::VirtualBench::readerName(0),
                                                   options.loopCount, options.rounds, [&] {
                                                       const RunTimes times = UtilityRun(window);
                                                       beside.push_back(times.run - times.script);
                                                       shown.push_back(times.show);
                                                       return times.script;
                                                   });
    qel::bench::PrintComparison(label, "window", result, target);
    std::printf(
        "%-30s power-up, verdict and result %6.2f ms, then the turn that shows it %6.2f ms\n", "",
        Median(beside) * 1e3, Median(shown) * 1e3);
}

void IdleCpu(TForm1& window, double seconds) {
    qel::TestController& controller = *window.controller();
    RunEventsFor(0.5);  // let the window settle after the removal
    std::vector<double> idle, detecting;
    for (int half = 0; half < 2; ++half) {
        for (bool detect : {false, true}) {
            detect ? controller.cardDetectTimer().start() : controller.cardDetectTimer().stop();
            const double cpu = ProcessCpuSeconds();
            RunEventsFor(seconds / 4);
            (detect ? detecting : idle).push_back((ProcessCpuSeconds() - cpu) / (seconds / 4));
        }
    }
    controller.cardDetectTimer().stop();
    const double idleShare = (idle[0] + idle[1]) / 2,
                 detectShare = (detecting[0] + detecting[1]) / 2;
    std::printf("%-34s detecting %6.3f %% CPU  (target <= %.1f)  window idle %6.3f %% CPU\n",
                "waiting for a card (400 ms polls)", detectShare * 100, kIdleCpuTarget,
                idleShare * 100);
}

// Counts the paints of the log view and the longest time between two of them.
class PaintWatch : public QObject {
  public:
    explicit PaintWatch(QWidget* view) : QObject(view) { view->installEventFilter(this); }
    void start() {
        paints_ = 0;
        longestGap_ = 0;
        last_ = Clock::now();
    }
    int paints() const { return paints_; }
    double longestGap() const { return longestGap_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const auto now = Clock::now();
            ++paints_;
            longestGap_ = std::max(longestGap_, std::chrono::duration<double>(now - last_).count());
            last_ = now;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    int paints_ = 0;
    double longestGap_ = 0;
    Clock::time_point last_;
};

// Raw commands a second, the opening commands and then write and read pairs as non-stop
// sends them.
double RawCommandRate(qel::TestState& state, qel::test::VirtualBench& bench, int commands) {
    bench.insert(0);
    const auto script = ScriptCommands(state, commands / 2);
    const double rate = static_cast<double>(script.size()) /
                        RawRunSeconds(qel::test::VirtualBench::readerName(0), script);
    bench.remove(0);
    return rate;
}

// One non-stop run in the window until the card leaves after `commands`; returns the seconds
// up to the card's last answer: the service takes a while to notice that a card has gone,
// which raw transmits of a card that stays never pay.
double WindowNonStopSeconds(TForm1& window, qel::test::VirtualBench& bench, int commands) {
    qel::TestState& state = window.controller()->state();
    bench.insert(0, {"--leave-after", std::to_string(commands)});
    window.TestLoopCheckBox->setChecked(true);
    state.CountDown = 0;
    const auto start = Clock::now();
    auto lastAnswer = start;
    QObject watch;
    QObject::connect(&window.controller()->messageLog(), &qel::MessageLog::lineAppended, &watch,
                     [&lastAnswer](const QString& line) {
                         if (line.startsWith(QLatin1String("Receive Data: "))) {
                             lastAnswer = Clock::now();
                         }
                     });
    window.controller()->countDown();  // ends when the card leaves
    const double seconds = std::chrono::duration<double>(lastAnswer - start).count();
    window.TestLoopCheckBox->setChecked(false);
    bench.remove(0);
    if (state.connection.hCard != 0) CloseReader_WIN(state.connection.hCard);
    state.connection.hCard = 0;
    QCoreApplication::processEvents();
    return seconds;
}

// The rate in alternating rounds beside raw transmits, then one long run for memory and the
// log view's refreshes.
void NonStopRun(TForm1& window, qel::test::VirtualBench& bench, int commands) {
    qel::TestState& state = window.controller()->state();
    constexpr int kRateRounds = 5;
    const int roundCommands = std::min(commands, 10000);
    std::vector<double> windowRates, rawRates, ratios;
    for (int round = 0; round < kRateRounds; ++round) {
        const double raw = RawCommandRate(state, bench, roundCommands);
        const double ours = roundCommands / WindowNonStopSeconds(window, bench, roundCommands);
        rawRates.push_back(raw);
        windowRates.push_back(ours);
        ratios.push_back(ours / raw);
    }
    std::printf(
        "non-stop, %d rounds of %d commands  %.0f repetitions/s  raw %.0f repetitions/s  ratio "
        "%5.2f  (target >= %.2f)\n",
        kRateRounds, roundCommands, Median(windowRates) / 2, Median(rawRates) / 2, Median(ratios),
        kNonStopTarget);

    auto* paints = new PaintWatch(window.MsgRichEdit->viewport());
    std::atomic<bool> running{true};
    std::vector<std::pair<double, long>> samples;
    const auto start = Clock::now();
    std::thread sampler([&] {
        while (running) {
            samples.emplace_back(std::chrono::duration<double>(Clock::now() - start).count(),
                                 ResidentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    paints->start();
    const double total = WindowNonStopSeconds(window, bench, commands);
    running = false;
    sampler.join();
    const int paintCount = paints->paints();
    const double longestGap = paints->longestGap();
    delete paints;
    std::printf(
        "non-stop, %d commands in %.1f s   log view painted %d times, %.1f a second, longest gap "
        "%.2f s\n",
        commands, total, paintCount, paintCount / total, longestGap);
    if (samples.size() < 5) {
        std::printf("non-stop run too short to sample memory (%.2f s)\n", total);
        return;
    }
    auto at = [&](double share) {
        return samples[std::min(
                           samples.size() - 1,
                           static_cast<std::size_t>(share * static_cast<double>(samples.size())))]
            .second;
    };
    std::printf(
        "non-stop resident KiB              at 10%% %ld, 50%% %ld, 100%% %ld  end/10%% ratio %.3f  "
        "(target <= %.2f)\n",
        at(0.1), at(0.5), samples.back().second,
        static_cast<double>(samples.back().second) / static_cast<double>(at(0.1)), kMemoryTarget);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Result files and the trace file land in the current folder: use one of our own.
    char folder[] = "/tmp/qel-utility-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    std::filesystem::current_path(folder);

    QApplication app(argc, argv);
    qel::test::VirtualBench bench;
    bench.insert(0);
    TForm1 window(qel::TestCardPin::Default());
    window.show();
    // The reader is chosen as the operator chooses it, then detection stops, so that no
    // timer runs the cycle behind the measurements' back.
    window.setReaderSelectedIndex(0);
    window.controller()->chooseReader();
    window.controller()->cardDetectTimer().stop();
    window.WaitTimeEdit->setText(QStringLiteral("0"));
    window.TestLoopEdit->setText(QString::number(options.loopCount));
    std::printf(
        "utility on the virtual bench, median of %d alternating rounds, %d commands a run\n",
        options.rounds, 4 + 2 * options.loopCount);
    CompareRuns(window, options, "test run, library trace off", kTraceOffTarget);
    bench.remove(0);
    if (options.idleSeconds > 0) IdleCpu(window, options.idleSeconds);
    if (options.nonStopCommands > 0) NonStopRun(window, bench, options.nonStopCommands);
    // The library's trace file, once switched on, stays on for the process: measured last.
    bench.insert(0);
    std::ofstream("PcScLog.txt").close();
    window.controller()->reload();
    window.setReaderSelectedIndex(0);
    CompareRuns(window, options, "test run, library trace on", kTraceOnTarget);
    std::filesystem::remove("PcScLog.txt");

    window.controller()->close();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
