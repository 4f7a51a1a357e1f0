// The PC/SC reader list and a wait until it reaches a state, polled with a new context each
// time. qel-list-readers and the tests' virtual bench both find readiness this way, never by
// sleeping a guessed time. Honours PCSCLITE_CSOCK_NAME like every pcsc-lite client; the
// client library reads it once per process, at its first call.
#ifndef QEL_READER_POLL_H
#define QEL_READER_POLL_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qel::readers {

struct Reader {
    std::string name;
    bool present = false;
};

struct Snapshot {
    long status = 0;  // of the first service call that failed; 0 when the service answered
    std::vector<Reader> readers;

    bool answered() const { return status == 0; }
};

Snapshot takeSnapshot();

struct Condition {
    enum class Kind { Service, ReaderCount, Listed, Present, Absent } kind = Kind::Service;
    std::string name;
    std::size_t count = 0;

    static Condition service() { return {}; }
    static Condition readerCount(std::size_t count) { return {Kind::ReaderCount, {}, count}; }
    static Condition listed(std::string name) { return {Kind::Listed, std::move(name), 0}; }
    static Condition present(std::string name) { return {Kind::Present, std::move(name), 0}; }
    static Condition absent(std::string name) { return {Kind::Absent, std::move(name), 0}; }
};

// "service", "readers=N", "listed=NAME", "present=NAME", "absent=NAME".
std::optional<Condition> parseCondition(std::string_view text);
bool holds(const std::vector<Condition>& conditions, const Snapshot& snap);

struct PollResult {
    bool reached = false;
    Snapshot last;
};

// Polls until every condition holds or the time is up. `keepWaiting`, asked after each
// look, ends the wait early: the process that should bring the state about has died.
PollResult waitFor(const std::vector<Condition>& conditions, std::chrono::milliseconds timeout,
                   const std::function<bool()>& keepWaiting = {});

// One reader a line: NAME, a tab, "present" or "empty"; or why the service did not answer.
void print(std::ostream& out, const Snapshot& snap);

}  // namespace qel::readers

#endif
