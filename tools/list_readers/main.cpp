// qel-list-readers: the PC/SC readers with their card presence, and a wait until they reach
// a given state. The virtual bench uses it to find readiness by polling, never by sleeping
// a guessed time. Honours PCSCLITE_CSOCK_NAME like every pcsc-lite client.
#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <charconv>
#include <chrono>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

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

struct Reader {
    std::string name;
    bool present = false;
};

struct Snapshot {
    LONG status = SCARD_E_NO_SERVICE;  // of the first call that failed, else success
    std::vector<Reader> readers;
};

// A new context each time: after a restart of the service an old one stays dead.
Snapshot takeSnapshot() {
    Snapshot snap;
    SCARDCONTEXT context = 0;
    snap.status = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
    if (snap.status != SCARD_S_SUCCESS) return snap;
    DWORD length = 0;
    LONG rv = SCardListReaders(context, nullptr, nullptr, &length);
    std::string names;
    if (rv == SCARD_S_SUCCESS) {
        names.resize(length);
        rv = SCardListReaders(context, nullptr, names.data(), &length);
    }
    if (rv == SCARD_S_SUCCESS) {
        for (std::size_t pos = 0; pos < names.size() && names[pos] != '\0';) {
            const std::string name(names.c_str() + pos);
            snap.readers.push_back({name, false});
            pos += name.size() + 1;
        }
        std::vector<SCARD_READERSTATE> states(snap.readers.size());
        for (std::size_t i = 0; i < states.size(); ++i) {
            states[i].szReader = snap.readers[i].name.c_str();
            states[i].dwCurrentState = SCARD_STATE_UNAWARE;
        }
        rv = SCardGetStatusChange(context, 0, states.data(), static_cast<DWORD>(states.size()));
        for (std::size_t i = 0; rv == SCARD_S_SUCCESS && i < states.size(); ++i) {
            snap.readers[i].present = (states[i].dwEventState & SCARD_STATE_PRESENT) != 0;
        }
    }
    // No reader is a state like any other here, not a failure.
    snap.status = rv == SCARD_E_NO_READERS_AVAILABLE ? SCARD_S_SUCCESS : rv;
    SCardReleaseContext(context);
    return snap;
}

struct Condition {
    enum class Kind { Service, ReaderCount, Listed, Present, Absent } kind = Kind::Service;
    std::string name;
    std::size_t count = 0;
};

std::optional<Condition> parseCondition(std::string_view text) {
    if (text == "service") return Condition{};
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || equals + 1 == text.size()) return std::nullopt;
    const auto key = text.substr(0, equals);
    const auto value = text.substr(equals + 1);
    if (key == "readers") {
        Condition condition{Condition::Kind::ReaderCount, {}, 0};
        const auto* end = value.data() + value.size();
        const auto [stop, error] = std::from_chars(value.data(), end, condition.count);
        if (error != std::errc{} || stop != end) return std::nullopt;
        return condition;
    }
    if (key == "listed") return Condition{Condition::Kind::Listed, std::string(value), 0};
    if (key == "present") return Condition{Condition::Kind::Present, std::string(value), 0};
    if (key == "absent") return Condition{Condition::Kind::Absent, std::string(value), 0};
    return std::nullopt;
}

bool holds(const Condition& condition, const Snapshot& snap) {
    if (snap.status != SCARD_S_SUCCESS) return false;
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
        return condition.kind == Condition::Kind::Listed ||
               reader.present == (condition.kind == Condition::Kind::Present);
    }
    return false;
}

void print(std::ostream& out, const Snapshot& snap) {
    if (snap.status != SCARD_S_SUCCESS) {
        std::ostringstream code;
        code << std::hex << std::uppercase << static_cast<unsigned long>(snap.status);
        out << "no service: " << pcsc_stringify_error(snap.status) << " (0x" << code.str() << ")\n";
        return;
    }
    for (const auto& reader : snap.readers) {
        out << reader.name << '\t' << (reader.present ? "present" : "empty") << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Condition> conditions;
    long timeoutMs = 10000;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--wait" && hasValue && parseCondition(argv[i + 1])) {
            conditions.push_back(*parseCondition(argv[++i]));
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

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Snapshot snap = takeSnapshot();
    const auto allHold = [&] {
        for (const auto& condition : conditions) {
            if (!holds(condition, snap)) return false;
        }
        return true;
    };
    while (!conditions.empty() && !allHold() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollInterval);
        snap = takeSnapshot();
    }
    const bool ok = conditions.empty() ? snap.status == SCARD_S_SUCCESS : allHold();
    if (!quiet || !ok) print(ok ? std::cout : std::cerr, snap);
    return ok ? 0 : 1;
}
