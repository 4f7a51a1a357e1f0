// qel-list-readers: the PC/SC readers with their card presence, and a wait until they reach
// a given state. The virtual bench uses it to find readiness by polling, never by sleeping
// a guessed time. Honours PCSCLITE_CSOCK_NAME like every pcsc-lite client.
#include <charconv>
#include <chrono>
#include <iostream>
#include <string_view>
#include <vector>

#include "ReaderPoll.h"

namespace {

constexpr std::string_view kUsage =
    R"(Usage: qel-list-readers [--wait CONDITION]... [--timeout MS] [--quiet]
Lists the PC/SC readers, one a line: NAME, a tab, "present" or "empty".
With --wait, polls until every CONDITION holds (exit 0) or MS milliseconds have
passed (exit 1, default 10000), then prints the list as last seen.
  service        the service answers
  readers=N      exactly N readers are listed
  listed=NAME    the reader NAME is listed
  present=NAME   the reader NAME holds a card
  absent=NAME    the reader NAME is listed and holds no card
Without --wait: exit 0 when the service answered, 1 when it did not.
)";

}  // namespace

int main(int argc, char** argv) {
    std::vector<qel::readers::Condition> conditions;
    long timeoutMs = 10000;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--wait" && hasValue && qel::readers::parseCondition(argv[i + 1])) {
            conditions.push_back(*qel::readers::parseCondition(argv[++i]));
        } else if (arg == "--timeout" && hasValue) {
            const std::string_view text = argv[++i];
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), timeoutMs);
            if (error != std::errc{} || end != text.data() + text.size() || timeoutMs < 0) {
                std::cerr << "qel-list-readers: bad time-out " << text << "\n";
                return 2;
            }
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "qel-list-readers: bad argument " << arg << "\n" << kUsage;
            return 2;
        }
    }

    qel::readers::PollResult result;
    if (conditions.empty()) {
        result.last = qel::readers::takeSnapshot();
        result.reached = result.last.answered();
    } else {
        result = qel::readers::waitFor(conditions, std::chrono::milliseconds(timeoutMs));
    }
    const bool ok = result.reached;
    if (!quiet || !ok) qel::readers::print(ok ? std::cout : std::cerr, result.last);
    return ok ? 0 : 1;
}
