// qel-bench-run: the window's test, card after card, without a window.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <utility>

#include "DatabaseSetting.h"
#include "ExitStatus.h"
#include "OptionTable.h"
#include "Output.h"
#include "PasswordFile.h"
#include "ReaderFleet.h"
#include "ReaderRun.h"
#include "RecordNews.h"
#include "RunOptions.h"
#include "XbrPcScWin.h"
#include "control/Settings.h"
#include "script/ScriptParser.h"
#include "signals/ShutdownSignals.h"

namespace {

int Fail(const QString& text, int status) {
    std::fputs(qPrintable(text), stderr);
    return status;
}

// A setting that cannot be used: --help tells where the settings come from.
int FailSetting(const QString& problem) {
    return Fail(QStringLiteral("%1: cannot start: %2\nTry '%1 --help'.\n")
                    .arg(QString::fromLatin1(qel::kRunnerName), problem),
                qel::kExitBadOption);
}

}  // namespace

int main(int argc, char* argv[]) {
    qel::options::ForbidCoreFiles(qel::kRunnerName);
    qel::IgnoreBrokenPipes();
    QCoreApplication app(argc, argv);
    const qel::ParsedCommandLine parsed = qel::ParseRunOptions(QCoreApplication::arguments());
    switch (parsed.request) {
        case qel::ParsedCommandLine::Request::Error:
            return Fail(parsed.text, parsed.exitStatus());
        case qel::ParsedCommandLine::Request::Help:
        case qel::ParsedCommandLine::Request::Version:
            qel::WriteAll(stdout, parsed.text.toLocal8Bit());
            return qel::FinalExitStatus(parsed.exitStatus());
        case qel::ParsedCommandLine::Request::Run:
            break;
    }
    qel::RunOptions options = parsed.options;

    // The runner takes its verdict mode from its command line, not from the settings.
    const qel::LoadedSettings loaded = qel::LoadSettings();
    if (const auto problem =
            loaded.firstProblem({qel::Setting::TestCardPin, qel::Setting::SessionRecord})) {
        return FailSetting(*problem);
    }
    const qel::Settings& settings = loaded.settings;
    const qel::db::DatabaseSetting database =
        options.recordDatabase.isEmpty()
            ? qel::db::RecordDatabaseSetting(settings)
            : qel::db::ReadDatabaseSetting(options.recordDatabase, QStringLiteral("--record-db"));
    if (!database) return FailSetting(database.error());
    if (*database) {
        options.recordDatabase = (*database)->connection;
        const QString trouble = qel::db::PasswordFileTrouble(**database);
        if (!trouble.isEmpty() && !qel::IsFleetChild()) {
            std::fprintf(stderr, "%s: %s\n", qel::kRunnerName,
                         qPrintable(qel::db::RecordDatabaseNews(**database, trouble)));
        }
    }
    // A script that does not read stops the run before any card, with the reader's words.
    std::optional<qel::script::ScriptFile> script;
    if (!options.scriptFile.isEmpty()) {
        qel::Result<qel::script::ScriptFile> read = qel::script::LoadScriptFile(options.scriptFile);
        if (!read) {
            return Fail(
                QStringLiteral("%1: %2\n").arg(QString::fromLatin1(qel::kRunnerName), read.error()),
                qel::kExitBadOption);
        }
        script = std::move(read.value());
        // A reader's child runs in another folder.
        options.scriptFile = QFileInfo(options.scriptFile).absoluteFilePath();
    }
    // The output folder is the run's working folder, as the current folder is the
    // window's: result files, TestSession.csv, Readername.txt and the trace file.
    if (!QDir::setCurrent(options.outputFolder)) {
        return Fail(QStringLiteral("%1: cannot work in '%2'\n")
                        .arg(QString::fromLatin1(qel::kRunnerName), options.outputFolder),
                    qel::kExitBadOption);
    }

    // The run reopens the library after a lost service: its trace must keep the lines that
    // led there, so one trace file holds the whole run (the window's reload rewrites it).
    qputenv(XBR_TRACE_CONTINUE_VARIABLE, "1");

    ShutdownSignals shutdown(&app);
    if (options.allReaders || options.readers.size() > 1) {
        qel::ReaderFleet fleet(options, QCoreApplication::applicationFilePath());
        QObject::connect(&shutdown, &ShutdownSignals::received, &fleet, &qel::ReaderFleet::stop);
        QTimer::singleShot(0, &fleet, &qel::ReaderFleet::start);
        return qel::FinalExitStatus(QCoreApplication::exec());
    }
    qel::ReaderRun run(options, settings.pin, settings.sessionRecord);
    run.setScript(std::move(script));
    QObject::connect(&shutdown, &ShutdownSignals::received, &run, &qel::ReaderRun::stop);
    QTimer::singleShot(0, &run, &qel::ReaderRun::start);
    const int status = qel::FinalExitStatus(QCoreApplication::exec());
    if (run.callGivenUp()) {
        // The library is still inside a call for a card that never answered; unloading it
        // under that call could crash. Everything of ours is written and flushed by now.
        std::fflush(nullptr);
        _exit(status);
    }
    return status;
}
