/*
 * Builds the command list of one test run from the state's command templates and sends it straight
 * through PC/SC, timing the sends. CompareWithRaw alternates each front end's callback with a raw
 * run in a separate process, made by the QEL_BENCH_RAW_PATH program, which prints its seconds.
 * Round 0 is run but dropped. The medians of per-command seconds and of the per-round ratios are
 * returned. PrintComparison formats them in microseconds.
 */
#include "RawScript.h"

#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "control/PinSetting.h"

namespace qel::bench {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Keeps the first five bytes of the verify template (the APDU header) and appends the default PIN.
// The order is select PF, verify, select DF, select EF, then one update and read pair per loop. P1
// (byte 2) carries a record number cycling 1 to 24, so j = 24 is record 1 again. loopCount 99
// gives 4 + 198 = 202 commands; a loopCount of 0 or less gives just the four opening commands.
std::vector<Bytes> ScriptCommands(const TestState& state, int loopCount) {
    const CommandTemplates& t = state.Commands;
    Bytes verify(t.VerifyPinCommand.begin(), t.VerifyPinCommand.begin() + 5);
    const TestCardPin pin = TestCardPin::Default();
    for (char c : pin.bytes()) verify.push_back(static_cast<uint8_t>(c));
    std::vector<Bytes> commands{Bytes(t.SelectPfCommand.begin(), t.SelectPfCommand.end()), verify,
                                Bytes(t.SelectDfCommand.begin(), t.SelectDfCommand.end()),
                                Bytes(t.SelectEfCommand.begin(), t.SelectEfCommand.end())};
    for (int j = 0; j < loopCount; ++j) {
        const auto record = static_cast<uint8_t>(j % 24 + 1);
        Bytes update(t.UpdateRecCommand.begin(), t.UpdateRecCommand.end());
        update[2] = record;
        Bytes read(t.ReadRecCommand.begin(), t.ReadRecCommand.end());
        read[2] = record;
        commands.push_back(update);
        commands.push_back(read);
    }
    return commands;
}

// Connects exclusively with T=0 or T=1 allowed. A failed connect or transmit ends the program.
// Responses are read into a buffer and discarded, so only time is measured.
double RawRunSeconds(const std::string& reader, const std::vector<Bytes>& commands,
                     bool withPowerUp) {
    SCARDCONTEXT context = 0;
    SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
    auto start = Clock::now();
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    if (SCardConnect(context, reader.c_str(), SCARD_SHARE_EXCLUSIVE,
                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol) != SCARD_S_SUCCESS) {
        std::fprintf(stderr, "raw connect failed\n");
        std::exit(1);
    }
    char name[200];
    DWORD nameLength = sizeof name, state = 0, activeProtocol = 0;
    BYTE atr[33];
    DWORD atrLength = sizeof atr;
    SCardStatus(card, name, &nameLength, &state, &activeProtocol, atr, &atrLength);
    // Without power-up, the clock restarts after connect and status, so only the commands are
    // timed.
    if (!withPowerUp) start = Clock::now();
    const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    for (const Bytes& command : commands) {
        BYTE response[288];
        DWORD length = sizeof response;
        if (SCardTransmit(card, pci, command.data(), static_cast<DWORD>(command.size()), nullptr,
                          response, &length) != SCARD_S_SUCCESS) {
            std::fprintf(stderr, "raw transmit failed\n");
            std::exit(1);
        }
    }
    // The clock stops before disconnect, so the teardown is never counted.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    return seconds;
}

namespace {

// The raw script's seconds, as its own process measured them.
double RawRunApart(const std::string& reader, int loopCount) {
    QProcess raw;
    raw.start(QStringLiteral(QEL_BENCH_RAW_PATH),
              {QString::fromStdString(reader), QString::number(loopCount)});
    if (!raw.waitForFinished(60000) || raw.exitCode() != 0) {
        std::fprintf(stderr, "the raw run failed: %s\n", raw.readAllStandardError().constData());
        std::exit(1);
    }
    return raw.readAllStandardOutput().trimmed().toDouble();
}

}  // namespace

ScriptComparison CompareWithRaw(const std::string& reader, int loopCount, int rounds,
                                const std::function<double()>& frontEndScriptSeconds) {
    return CompareWithRaw(reader, loopCount, rounds,
                          std::vector<std::function<double()>>{frontEndScriptSeconds})
        .front();
}

std::vector<ScriptComparison> CompareWithRaw(
    const std::string& reader, int loopCount, int rounds,
    const std::vector<std::function<double()>>& frontEndScriptSeconds) {
    // The count turns run seconds into per-command seconds: 0.404 s over 202 commands is 2 ms per
    // command.
    const auto count = static_cast<double>(ScriptCommands(TestState{}, loopCount).size());
    const std::size_t ends = frontEndScriptSeconds.size();
    std::vector<std::vector<double>> frontEnd(ends), raw(ends), ratios(ends);
    // Runs rounds + 1 rounds. Round 0 still runs both sides, then is dropped, so caches warm
    // before anything is kept.
    for (int round = 0; round <= rounds; ++round) {
        for (std::size_t end = 0; end < ends; ++end) {
            const double ours = frontEndScriptSeconds[end]();
            const double theirs = RawRunApart(reader, loopCount);
            if (round == 0) continue;
            frontEnd[end].push_back(ours / count);
            raw[end].push_back(theirs / count);
            // Each round's own ratio is kept, so the median ratio need not equal the ratio of the
            // two medians.
            ratios[end].push_back(ours / theirs);
        }
    }
    std::vector<ScriptComparison> results;
    for (std::size_t end = 0; end < ends; ++end) {
        results.push_back({Median(frontEnd[end]), Median(raw[end]), Median(ratios[end])});
    }
    return results;
}

void PrintComparison(const char* label, const char* frontEnd, const ScriptComparison& result,
                     double target) {
    std::printf(
        "%-30s %-7s %8.1f us/command  raw %8.1f us/command  ratio %5.2f  (target <= %.2f)\n", label,
        frontEnd, result.frontEnd * 1e6, result.raw * 1e6, result.ratio, target);
}

}  // namespace qel::bench
