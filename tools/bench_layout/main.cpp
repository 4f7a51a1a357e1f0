// qel-bench-layout: the layout of a virtual bench for the bench script, which keeps only
// the processes: the reader names and ports it waits for and hands to the cards, and with
// --write the reader.conf and driver copies that pcscd loads.
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "BenchLayout.h"
#include "OptionTable.h"

namespace {

// Also the prefix of every error line written to stderr.
constexpr const char* kProgram = "qel-bench-layout";

// Printed by --help through HelpText; the range 20000 to 25999 it names is kPortFirst to
// kPortFirst + kPortSpan - 1.
constexpr const char* kDescription =
    R"(Prints the layout of a virtual bench (a private pcscd with the vpcd reader
driver), one KEY=VALUE a line:
  readers=N       the count of readers
  readerS=NAME    the name pcscd gives the reader of slot S (0 to N-1)
  portS=PORT      the TCP port that vpcd opens for the card of slot S
The readers come in pairs, one vpcd device each: "Acme KVR480 00 00" and
"Acme KVR480 00 01", then "Acme2 KVR480 00 00" and so on. Without --port, the
ports are N free ones in a row, picked from 20000 to 25999.
With --write DIR, also writes DIR/reader.conf for "pcscd -c" and the copy of the
driver that each pair past the first loads (the driver keeps its connections in
globals that every device it serves shares).
Exit statuses and files: see qel-bench-layout(1).)";

// What the command line asked for; the option setters write into it while Read walks the
// arguments.
struct Given {
    // Kept as text so the --readers setter can hand the raw words to ReaderCountProblem; main
    // turns it into a number only after reading.
    std::string readers = std::to_string(qel::bench::kDefaultReaders);
    // Empty unless --port was given; when it is empty, main asks PickFirstPort for a free block
    // instead.
    std::optional<int> port;
    std::string driver = qel::bench::kVpcdDriver;
    // Empty unless --write was given, and that is how main decides whether to call write().
    std::string writeDir;
    bool help = false;
    bool version = false;
};

qel::options::Table Options(Given& given) {
    return {
        qel::options::Custom({"readers"}, "N", "the count of readers (default 2)",
                             [&given](std::string_view text) -> std::string {
                                 // The text is stored even when it is refused; a non-empty return
                                 // carries the refusal, ended by a line break, and an empty one
                                 // accepts the value.
                                 given.readers = std::string(text);
                                 const std::string problem = qel::bench::ReaderCountProblem(text);
                                 return problem.empty() ? problem : problem + "\n";
                             }),
        qel::options::Number(
            {"port"}, "PORT", "the port of slot 0 (default: a free one)", given.port, 1, 65535,
            [](std::string_view text, bool) { return "bad port '" + std::string(text) + "'\n"; }),
        qel::options::Text({"driver"}, "FILE",
                           std::string("the vpcd driver (default ") + qel::bench::kVpcdDriver + ")",
                           given.driver),
        qel::options::Text({"write"}, "DIR", "write reader.conf and the driver copies into DIR",
                           given.writeDir),
        qel::options::Switch({"h", "help"}, "this text", given.help),
        qel::options::Switch({"version"}, "the version, and exit", given.version),
    };
}

}  // namespace

int main(int argc, char** argv) {
    Given given;
    // Help is built from a table over a throwaway Given, so listing the options never touches the
    // real settings.
    const std::string usage = [] {
        Given none;
        const std::string synopsis =
            std::string(kProgram) + " [--readers N] [--port PORT] [--driver FILE] [--write DIR]";
        return qel::options::HelpText(synopsis, kDescription, Options(none));
    }();
    const qel::options::Table table = Options(given);
    const qel::options::Reading reading = qel::options::Read(
        table, std::vector<std::string>(argv + 1, argv + argc), qel::options::Dashes::Letters);
    // Whenever AnswerFirst gives a status, main ends with it before any layout is made.
    if (const auto status =
            qel::options::AnswerFirst(kProgram, reading, usage, given.help, given.version)) {
        return *status;
    }

    // This text went through ReaderCountProblem in the --readers setter, or it is the
    // kDefaultReaders default.
    const int readers = std::stoi(given.readers);
    std::optional<qel::bench::Layout> layout;
    try {
        // With two readers and --port 65535 the block would reach 65536, so the constructor throws
        // std::invalid_argument and main exits 2, as it does for a refused count.
        layout.emplace(
            readers,
            given.port ? *given.port : qel::bench::PickFirstPort(readers, qel::bench::PortFree),
            given.writeDir, given.driver);
    } catch (const std::invalid_argument& error) {
        std::cerr << kProgram << ": " << error.what() << "\n";
        return 2;
    }
    // Files are written before anything is printed, so a failed write (exit 1) leaves standard
    // output empty.
    if (!given.writeDir.empty()) {
        try {
            layout->write();
        } catch (const std::exception& error) {
            std::cerr << kProgram << ": " << error.what() << "\n";
            return 1;
        }
    }
    // For two readers from port 20000 this prints readers=2, then reader0 and port0=20000, then
    // reader1 and port1=20001.
    std::cout << "readers=" << readers << "\n";
    for (int slot = 0; slot < readers; ++slot) {
        std::cout << "reader" << slot << "=" << qel::bench::Layout::ReaderName(slot) << "\n"
                  << "port" << slot << "=" << layout->port(slot) << "\n";
    }
    // A failed flush, such as a closed pipe, exits 1 so that the caller does not take a cut-off
    // layout as good.
    return std::cout.flush() ? 0 : 1;
}
