// qel-list-readers: the PC/SC readers with their card presence, and a wait until they reach
// a given state. The virtual bench uses it to find readiness by polling, never by sleeping
// a guessed time. Honours PCSCLITE_CSOCK_NAME like every pcsc-lite client.
#include <chrono>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "OptionTable.h"
#include "ReaderPoll.h"

namespace {

constexpr const char* kProgram = "qel-list-readers";

constexpr const char* kDescription =
    R"(Lists the PC/SC readers, one a line: NAME, a tab, "present" or "empty".
With --wait, polls until every CONDITION holds or MS milliseconds have passed
(default 10000), then prints the list as last seen.
  service        the service answers
  readers=N      exactly N readers are listed
  listed=NAME    the reader NAME is listed
  present=NAME   the reader NAME holds a card
  absent=NAME    the reader NAME is listed and holds no card
Exit statuses, environment and files: see qel-list-readers(1).)";

// Filled by the option setters as Read walks the arguments; conditions keep the order of the
// --wait options.
struct Given {
    std::vector<qel::readers::Condition> conditions;
    // In milliseconds; 0 is allowed and still gives one look.
    long timeoutMs = 10000;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// usage is copied into the --wait setter so that a refused condition answers with the whole help
// text after the message.
qel::options::Table Options(Given& given, const std::string& usage) {
    return {
        qel::options::Custom({"wait"}, "CONDITION", "wait until CONDITION holds; repeatable",
                             [&given, usage](std::string_view text) -> std::string {
                                 const auto condition = qel::readers::parseCondition(text);
                                 if (!condition) return "bad argument --wait\n" + usage;
                                 given.conditions.push_back(*condition);
                                 return {};
                             }),
        qel::options::Number(
            {"timeout"}, "MS", "how long --wait polls (default 10000)", given.timeoutMs, 0L,
            std::numeric_limits<long>::max(),
            [](std::string_view text, bool) { return "bad time-out " + std::string(text) + "\n"; }),
        qel::options::Switch({"quiet"}, "no list when the conditions hold", given.quiet),
        qel::options::Switch({"h", "help"}, "this text", given.help),
        qel::options::Switch({"version"}, "the version, and exit", given.version),
    };
}

}  // namespace

int main(int argc, char** argv) {
    Given given;
    // Built with an empty usage because usage does not exist yet; only the descriptions are read
    // from this table.
    const std::string usage = [] {
        Given none;
        const std::string synopsis =
            std::string(kProgram) + " [--wait CONDITION]... [--timeout MS] [--quiet]";
        return qel::options::HelpText(synopsis, kDescription, Options(none, {}));
    }();
    const qel::options::Table table = Options(given, usage);
    const qel::options::Reading reading = qel::options::Read(
        table, std::vector<std::string>(argv + 1, argv + argc), qel::options::Dashes::Letters);
    if (const auto status =
            qel::options::AnswerFirst(kProgram, reading, usage, given.help, given.version)) {
        return *status;
    }

    qel::readers::PollResult result;
    // Without --wait the run succeeds whenever the service answers, even if no reader is listed.
    if (given.conditions.empty()) {
        result.last = qel::readers::takeSnapshot();
        // A snapshot whose service call failed counts as not reached.
        result.reached = result.last.answered();
    } else {
        // No keepWaiting is passed, so only the conditions or the time-out end the poll.
        result =
            qel::readers::waitFor(given.conditions, std::chrono::milliseconds(given.timeoutMs));
    }
    const bool ok = result.reached;
    // Success prints to stdout unless --quiet is set; failure always prints the last snapshot to
    // stderr, so a caller sees why the wait failed.
    if (!given.quiet || !ok) qel::readers::print(ok ? std::cout : std::cerr, result.last);
    // Exit 1 covers both a service that never answered and conditions that did not hold in time.
    return ok ? 0 : 1;
}
