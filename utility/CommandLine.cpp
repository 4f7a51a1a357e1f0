#include "CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "OptionTable.h"

namespace {

constexpr const char* kProgram = "QelPcScTest";

struct Given {
    bool help = false;
    bool version = false;
    bool pseLoop = false;
    std::string script;
};

qel::options::Table Options(Given& given) {
    return {
        qel::options::Switch({"h", "help"}, "Displays help on commandline options.", given.help),
        // Once Qt's own; the help shows Qt's options in its description.
        qel::options::Switch({"help-all"}, {}, given.help),
        qel::options::Switch({"v", "version"}, "Displays version information.", given.version),
        qel::options::Switch({"pse-loop"},
                             "After each power-up run the selection loop of the payment system "
                             "environment (1PAY.SYS.DDF01) instead of the command script.",
                             given.pseLoop),
        qel::options::Text({"script"}, "file",
                           "Runs this command script instead of the built-in one (over the "
                           "Script setting).",
                           given.script),
    };
}

// Read as the application reads its own options: "-platform" is one word, so that no letter
// of "-reverse" or "-stylesheet" passes for -v or -h.
qel::options::Reading Read(const qel::options::Table& table,
                           const std::vector<std::string>& words) {
    return qel::options::Read(table, words, qel::options::Dashes::Words);
}

}  // namespace

void AnswerHelpAndVersion(int argc, char* argv[]) {
    Given given;
    const qel::options::Table table = Options(given);
    // Unknown options, the application's own among them, are left for ReadProgramOptions.
    (void)Read(table, std::vector<std::string>(argv + 1, argv + argc));
    if (given.help) {
        const std::string description =
            "Tests smart-card readers, and the cards in them, through the PC/SC service. The "
            "standard options of Qt applications (-platform, -style, ...) apply; unknown "
            "options are ignored with a warning.\nExit statuses, environment, settings and "
            "files: see QelPcScTest(1).";
        std::fputs(qel::options::HelpText(std::string(argc > 0 ? argv[0] : kProgram) + " [options]",
                                          description, table)
                       .c_str(),
                   stdout);
        std::exit(0);
    }
    if (given.version) {
        std::fputs(qel::options::VersionLine(kProgram).c_str(), stdout);
        std::exit(0);
    }
}

ProgramOptions ReadProgramOptions(const QStringList& arguments) {
    Given given;
    const qel::options::Table table = Options(given);
    std::vector<std::string> words;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        words.push_back(arguments[i].toLocal8Bit().toStdString());
    }
    const qel::options::Reading reading = Read(table, words);
    // The exit statuses are the library's and the PIN setting's; a typing error on the
    // command line is no reason to refuse a test.
    bool unknown = false;
    for (const qel::options::Problem& problem : reading.problems) {
        if (problem.kind == qel::options::Problem::Kind::UnknownOption) {
            std::fprintf(stderr, "%s: unknown option '%s' ignored\n", kProgram,
                         problem.name.c_str());
            unknown = true;
        }
    }
    const std::string splitProblem = reading.splitProblem();
    if (!unknown && !splitProblem.empty()) {
        std::fprintf(stderr, "%s: %s Ignored.\n", kProgram, splitProblem.c_str());
    }
    for (const qel::options::Problem& problem : reading.problems) {
        if (problem.kind == qel::options::Problem::Kind::Argument) {
            std::fprintf(stderr, "%s: argument '%s' ignored\n", kProgram, problem.argument.c_str());
        }
    }
    return ProgramOptions{given.pseLoop, QString::fromLocal8Bit(given.script)};
}
