// qel-virtual-card: a virtual smart card for pcscd's vpcd reader driver.
#include <iostream>
#include <string_view>
#include <variant>
#include <vector>

#include "CardOptions.h"
#include "CardSession.h"
#include "OptionTable.h"
#include "SignalGate.h"

// Exit status 2 means the options could not be read. Help, version and a check-only run end with 0
// before any connection. Otherwise the session's result is the status.
int main(int argc, char** argv) {
    using namespace qel::vcard;
    // The card holds the test PIN.
    qel::options::ForbidCoreFiles("qel-virtual-card");
    // The program name is left out; the parser sees only the arguments.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = parseCardOptions(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::cerr << "qel-virtual-card: " << *error << "\nTry: qel-virtual-card --help\n";
        return 2;
    }
    const auto& options = std::get<CardOptions>(parsed);
    if (options.help) {
        std::cout << cardUsage();
        return 0;
    }
    if (options.version) {
        std::cout << qel::options::VersionLine("qel-virtual-card");
        return 0;
    }
    if (options.checkOnly) return 0;
    // Built only after every early exit, and it outlives the session that uses it.
    const SignalGate gate;
    return CardSession(options, gate, std::cerr).run();
}
