// Program entry of the reader test utility.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "CommandLine.h"
#include "DatabaseSetting.h"
#include "Main_QelTest.h"
#include "OptionTable.h"
#include "PasswordFile.h"
#include "QelVersion.h"
#include "RecordDatabase.h"
#include "control/ScriptRun.h"
#include "control/Settings.h"
#include "control/TestController.h"
#include "script/ScriptParser.h"
#include "signals/ShutdownSignals.h"

namespace {

constexpr int kSettingErrorExit = 2;

// The record also goes to the database; its news come up as boxes that do not stop the test.
std::unique_ptr<qel::db::RecordDatabase> SendRecordTo(const qel::db::DatabaseTarget& target,
                                                      TForm1& window) {
    auto database = std::make_unique<qel::db::RecordDatabase>(
        target, qel::db::RecordDatabase::DefaultSpoolRoot());
    qel::db::RecordDatabase* sink = database.get();
    const qel::TestController* controller = window.controller();
    QObject::connect(controller, &qel::TestController::cardRecording, sink,
                     &qel::db::RecordDatabase::addCard);
    QObject::connect(controller, &qel::TestController::saveRecording, sink,
                     &qel::db::RecordDatabase::addSaved);
    const QString name = target.description;
    const QString spool = sink->spoolFolder();
    QObject::connect(
        sink, &qel::db::RecordDatabase::away, &window,
        [&window, name, spool](const QString& words) {
            window.showNotice(QStringLiteral("Record database %1 is away: %2\nThe record lines "
                                             "wait in %3 and are sent when it answers.")
                                  .arg(name, words, spool));
        });
    QObject::connect(sink, &qel::db::RecordDatabase::back, &window, [&window, name](qint64 sent) {
        window.showNotice(QStringLiteral("Record database %1 is back: %2 waiting lines sent.")
                              .arg(name)
                              .arg(sent));
    });
    QObject::connect(
        sink, &qel::db::RecordDatabase::refused, &window,
        [&window, name, spool](const QString& words) {
            window.showNotice(QStringLiteral("Record database %1 refused: %2\nNothing is sent to "
                                             "it; the record lines wait in %3.")
                                  .arg(name, words, spool));
        });
    QObject::connect(
        sink, &qel::db::RecordDatabase::lineRefused, &window,
        [&window, name](const QString& file, const QString& words) {
            window.showNotice(QStringLiteral("Record database %1 refused a line: %2\nIt is set "
                                             "aside in %3; the other lines go on.")
                                  .arg(name, words, file));
        });
    QObject::connect(
        sink, &qel::db::RecordDatabase::notice, &window, [&window, name](const QString& words) {
            window.showNotice(QStringLiteral("Record database %1: %2").arg(name, words));
        });
    // Said once, as the window opens; libpq would print it at every connection.
    const QString trouble = qel::db::PasswordFileTrouble(target);
    if (!trouble.isEmpty()) {
        QTimer::singleShot(0, &window, [&window, name, trouble] {
            window.showNotice(QStringLiteral("Record database %1: %2").arg(name, trouble));
        });
    }
    QObject::connect(
        sink, &qel::db::RecordDatabase::lineNotKept, &window, [&window](const QString& words) {
            window.showNotice(
                QStringLiteral("Record line NOT kept for the database: %1").arg(words));
        });
    return database;
}

// What the database has not taken by the window's end waits for the next start; the window
// is gone, so it is said where the program's other last words go.
void TellWaitingLines(qel::db::RecordDatabase& database) {
    const std::size_t waiting = database.finish();
    if (waiting == 0) return;
    std::fprintf(
        stderr, "QelPcScTest: %zu record lines wait in %s for %s; the next start sends them\n",
        waiting, qPrintable(database.spoolFolder()), qPrintable(database.target().description));
}

}  // namespace

int main(int argc, char* argv[]) {
    // A core file would land in the working folder, beside the results.
    qel::options::ForbidCoreFiles("QelPcScTest");
    QCoreApplication::setApplicationName(QStringLiteral("QelPcScTest"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QEL_UTILITY_VERSION));
    AnswerHelpAndVersion(argc, argv);

    // The application takes its own options (-platform, -style, ...) out of the arguments.
    QApplication app(argc, argv);
    QApplication::setWindowIcon(TForm1::applicationIcon());
    const ProgramOptions options = ReadProgramOptions(QApplication::arguments());

    // A signal to end runs what closing the window runs, whatever window or box is up.
    ShutdownSignals shutdown(&app);
    QObject::connect(&shutdown, &ShutdownSignals::received, &app, [] {
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });

    // An unusable setting ends the program before the window opens, reported alike.
    const auto refuseSetting = [](const QString& error) {
        std::fprintf(stderr, "QelPcScTest: cannot start: %s\n", qPrintable(error));
        TForm1::showUtilityBox(error);
        return kSettingErrorExit;
    };
    const qel::LoadedSettings loaded = qel::LoadSettings();
    using qel::Setting;
    if (const auto problem =
            loaded.firstProblem({Setting::TestCardPin, Setting::SessionRecord, Setting::Verdict})) {
        return refuseSetting(*problem);
    }
    const qel::Settings& settings = loaded.settings;
    const qel::db::DatabaseSetting database = qel::db::RecordDatabaseSetting(settings);
    if (!database) return refuseSetting(database.error());
    // The command line's script over the settings'; a file that does not read is an
    // unusable setting, told with the reader's words.
    const QString scriptPath = options.script.isEmpty() ? settings.script : options.script;
    std::optional<qel::script::ScriptFile> script;
    if (!scriptPath.isEmpty()) {
        qel::Result<qel::script::ScriptFile> read = qel::script::LoadScriptFile(scriptPath);
        if (!read) return refuseSetting(read.error());
        script = std::move(read.value());
    }

    try {
        // Creating the window opens the library; when that fails it ends the program with 1.
        TForm1 window(settings.pin);
        Form1 = &window;
        window.controller()->setPseLoopMode(options.pseLoop);
        window.controller()->setVerdictMode(settings.verdictMode);
        if (script) {
            // The operator sees which script the cards run.
            window.setWindowTitle(
                QStringLiteral("%1 - %2").arg(window.windowTitle(), script->name));
            window.controller()->setScript(std::move(script));
        }
        window.controller()->setSessionRecord(QDir::currentPath(), settings.sessionRecord);
        const std::unique_ptr<qel::db::RecordDatabase> recordDatabase =
            *database ? SendRecordTo(**database, window) : nullptr;
        // A card that does not answer keeps the window waiting; a signal then says so.
        window.controller()->setStopBehaviour(qel::ServiceGate::OnStop::WaitForCall,
                                              ShutdownSignals::pendingFd());
        window.show();
        QApplication::exec();
        if (recordDatabase) TellWaitingLines(*recordDatabase);
        Form1 = nullptr;
    } catch (const std::exception& error) {
        Form1 = nullptr;
        TForm1::showDefaultErrorReport(QString::fromLocal8Bit(error.what()), nullptr);
    }
    return 0;
}
