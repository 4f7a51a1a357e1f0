/*
 * Reads the PC/SC reader list through pcsc-lite and waits for it to reach a wanted state.
 * takeSnapshot opens a context, lists the readers, asks each one's card presence and releases the
 * context, leaving the code of a failed call in the snapshot's status. parseCondition turns --wait
 * words into a Condition, holds tests a list of them against one snapshot, and waitFor repeats
 * snapshot and test every 10 ms until all hold, the deadline passes or keepWaiting says stop.
 */
#include "ReaderPoll.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <charconv>
#include <sstream>
#include <thread>

namespace qel::readers {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

// Service needs nothing more, since holds has already refused a snapshot that did not answer. Name
// conditions look only at the first reader of that name, and a reader that is not listed fails all
// three, so absent=NAME is false for an unlisted NAME.
bool holdsOne(const Condition& condition, const Snapshot& snap) {
    switch (condition.kind) {
        case Condition::Kind::Service:
            return true;
        case Condition::Kind::ReaderCount:
            return snap.readers.size() == condition.count;
        default:
            break;
    }
    for (const auto& reader : snap.readers) {
        if (reader.name != condition.name) continue;
        // Present needs present true and Absent needs it false: for Absent on a reader with a
        // card, true == false gives false.
        return condition.kind == Condition::Kind::Listed ||
               reader.present == (condition.kind == Condition::Kind::Present);
    }
    return false;
}

}  // namespace

// A new context each time: after a restart of the service an old one stays dead.
Snapshot takeSnapshot() {
    Snapshot snap;
    SCARDCONTEXT context = 0;
    LONG rv = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
    if (rv != SCARD_S_SUCCESS) {
        snap.status = rv;
        return snap;
    }
    DWORD length = 0;
    // The first call only asks for the size of the name list, which ends in a double NUL; the
    // second call fills it.
    rv = SCardListReaders(context, nullptr, nullptr, &length);
    std::string names;
    if (rv == SCARD_S_SUCCESS) {
        names.resize(length);
        rv = SCardListReaders(context, nullptr, names.data(), &length);
    }
    if (rv == SCARD_S_SUCCESS) {
        // Each name ends at its NUL, and the empty name after the last one ends the list.
        for (std::size_t pos = 0; pos < names.size() && names[pos] != '\0';) {
            const std::string name(names.c_str() + pos);
            snap.readers.push_back({name, false});
            pos += name.size() + 1;
        }
        // Each szReader points into snap.readers, so no reader may be added to that vector after
        // this point.
        std::vector<SCARD_READERSTATE> states(snap.readers.size());
        for (std::size_t i = 0; i < states.size(); ++i) {
            states[i].szReader = snap.readers[i].name.c_str();
            states[i].dwCurrentState = SCARD_STATE_UNAWARE;
        }
        // A time-out of 0 with SCARD_STATE_UNAWARE answers at once with each reader's current
        // state instead of waiting for a change.
        rv = SCardGetStatusChange(context, 0, states.data(), static_cast<DWORD>(states.size()));
        // If the call fails, every present stays false and the failed code becomes the status, so
        // the snapshot counts as unanswered.
        for (std::size_t i = 0; rv == SCARD_S_SUCCESS && i < states.size(); ++i) {
            snap.readers[i].present = (states[i].dwEventState & SCARD_STATE_PRESENT) != 0;
        }
    }
    // No reader is a state like any other here, not a failure.
    snap.status = rv == SCARD_E_NO_READERS_AVAILABLE ? SCARD_S_SUCCESS : rv;
    SCardReleaseContext(context);
    return snap;
}

std::optional<Condition> parseCondition(std::string_view text) {
    if (text == "service") return Condition::service();
    const auto equals = text.find('=');
    // 'listed=' with nothing after the '=' is refused, and a value may itself hold '=', since only
    // the first one splits.
    if (equals == std::string_view::npos || equals + 1 == text.size()) return std::nullopt;
    const auto key = text.substr(0, equals);
    const auto value = text.substr(equals + 1);
    if (key == "readers") {
        std::size_t count = 0;
        const auto* end = value.data() + value.size();
        // The whole value must be digits: 'readers=2x' stops early, and a sign never parses into
        // size_t.
        const auto [stop, error] = std::from_chars(value.data(), end, count);
        if (error != std::errc{} || stop != end) return std::nullopt;
        return Condition::readerCount(count);
    }
    if (key == "listed") return Condition::listed(std::string(value));
    if (key == "present") return Condition::present(std::string(value));
    if (key == "absent") return Condition::absent(std::string(value));
    return std::nullopt;
}

bool holds(const std::vector<Condition>& conditions, const Snapshot& snap) {
    if (!snap.answered()) return false;
    for (const auto& condition : conditions) {
        if (!holdsOne(condition, snap)) return false;
    }
    return true;
}

PollResult waitFor(const std::vector<Condition>& conditions, std::chrono::milliseconds timeout,
                   const std::function<bool()>& keepWaiting) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The first look comes before any deadline check, so a time-out of 0 still tests one snapshot.
    PollResult result{false, takeSnapshot()};
    // Each test sets reached, so a break leaves it false.
    while (!(result.reached = holds(conditions, result.last))) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        if (keepWaiting && !keepWaiting()) break;
        std::this_thread::sleep_for(kPollInterval);
        result.last = takeSnapshot();
    }
    return result;
}

void print(std::ostream& out, const Snapshot& snap) {
    if (!snap.answered()) {
        std::ostringstream code;
        // Uppercase hexadecimal without leading zeros, shown after the pcsc-lite text for the same
        // code.
        code << std::hex << std::uppercase << static_cast<unsigned long>(snap.status);
        out << "no service: " << pcsc_stringify_error(static_cast<LONG>(snap.status)) << " (0x"
            << code.str() << ")\n";
        return;
    }
    for (const auto& reader : snap.readers) {
        out << reader.name << '\t' << (reader.present ? "present" : "empty") << '\n';
    }
}

}  // namespace qel::readers
