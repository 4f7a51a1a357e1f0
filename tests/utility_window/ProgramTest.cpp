// The program as the operator starts it: its command line, a bad PIN or session record
// setting, the exit code when the PC/SC service cannot be loaded, the end on a signal and
// the core-file limit.
// Each case runs the program as a child.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <utility>

#include "QtPrinting.h"

namespace {

QProcessEnvironment programEnvironment(const QString& configFolder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);  // no PIN file of the user's
    env.remove(QStringLiteral("QEL_TEST_CARD_PIN"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QEL_BOX_ANSWERER));
    // The sanitizer build wants its runtime first; the preloaded answerer comes before it.
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                   QStringLiteral(":verify_asan_link_order=0"));
    return env;
}

QString procFile(qint64 pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// Whether the process has a handler of its own for the signal (SigCgt of its status).
bool catches(qint64 pid, int signalNumber) {
    const QRegularExpression line(QStringLiteral("SigCgt:\\s*([0-9a-f]+)"));
    const QRegularExpressionMatch match = line.match(procFile(pid, "status"));
    return match.hasMatch() &&
           ((match.captured(1).toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1U) != 0;
}

// Written and closed before the program that reads it starts.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(content);
}

class ProgramTest : public ::testing::Test {
  protected:
    void startOnTestService(QProcess& program, const QString& workFolder);
    QTemporaryDir folder_;
};

TEST_F(ProgramTest, run) {
    // A service module that the loader finds first and cannot load.
    const QString broken = folder_.filePath(QStringLiteral("broken"));
    writeFile(broken + QStringLiteral("/libpcsclite.so.1"), "not a shared object\n");
    const QString noService = QStringLiteral("LD_LIBRARY_PATH=") + broken;
    const QString serviceBox =
        QStringLiteral("message box [QEL SUT Utility] XBR_PCSC_GET_WINSCARD_DLL_ERR\n");

    // A configuration folder of its own for each settings file, for XDG_CONFIG_HOME.
    const auto configWith = [&](const QString& name, const QByteArray& content) {
        const QString config = folder_.filePath(name);
        writeFile(config + QStringLiteral("/qelpcsctest/settings.ini"), content);
        return config;
    };
    // A PIN that is no PIN.
    const QString config = configWith(QStringLiteral("config"), "[General]\nTestCardPin=4720593\n");
    // A good PIN and a session record switch that is neither on nor off.
    const QString recordConfig = configWith(
        QStringLiteral("record-config"), "[General]\nTestCardPin=47205931\nSessionRecord=maybe\n");
    // The same with the record switched off: a setting the program goes on with.
    const QString recordOffConfig =
        configWith(QStringLiteral("record-off-config"),
                   "[General]\nTestCardPin=47205931\nSessionRecord=Off\n");
    // A verdict mode that is neither, and one that is, written in its own case.
    const QString verdictConfig = configWith(QStringLiteral("verdict-config"),
                                             "[General]\nTestCardPin=47205931\nVerdict=bogus\n");
    const QString strictConfig = configWith(QStringLiteral("strict-config"),
                                            "[General]\nTestCardPin=47205931\nVerdict=Strict\n");

    // A command script that does not read, named by the settings, and one that does.
    const QString badScript = folder_.filePath(QStringLiteral("bad.script"));
    writeFile(badScript, "00 A4 04 00 ZZ\n");
    const QString goodScript = folder_.filePath(QStringLiteral("good.script"));
    writeFile(goodScript, "00 A4 03 00 (90 00)\n");
    const QString scriptConfig =
        configWith(QStringLiteral("script-config"),
                   "[General]\nTestCardPin=47205931\nScript=" + badScript.toUtf8() + "\n");
    const QString badScriptWords =
        badScript + QStringLiteral(":1:13: expected a hex byte, a '(' or a '['");

    const struct {
        const char* name;
        QStringList arguments;
        QStringList environment;
        int exitCode;
        QString out;
        QStringList err;
        QStringList notInErr;
    } rows[] = {
        {"version", QStringList{"--version"}, QStringList{}, 0, QStringLiteral("QelPcScTest 1.03"),
         QStringList{}, QStringList{}},
        {"help", QStringList{"--help"}, QStringList{}, 0, QStringLiteral("--pse-loop"),
         QStringList{}, QStringList{}},
        // The settings, like the exit statuses, have their one home in the man page.
        {"help points to the man page", QStringList{"--help"}, QStringList{}, 0,
         QStringLiteral("\nExit statuses, environment, settings and files: see QelPcScTest(1).\n"),
         QStringList{}, QStringList{}},
        {"short version", QStringList{"-v"}, QStringList{}, 0, QStringLiteral("QelPcScTest 1.03\n"),
         QStringList{}, QStringList{}},
        {"help names the version", QStringList{"-h"}, QStringList{}, 0,
         QStringLiteral("  -v, --version "), QStringList{}, QStringList{}},
        // Once an option that opened the window; it promised help, and now gives it.
        {"help-all", QStringList{"--help-all"}, QStringList{noService}, 0,
         QStringLiteral("--pse-loop"), QStringList{}, QStringList{serviceBox}},
        {"a switch given a value", QStringList{"--pse-loop=on"}, QStringList{noService}, 1,
         QString(),
         QStringList{"QelPcScTest: Unexpected value after '--pse-loop'. Ignored.\n", serviceBox},
         QStringList{"unknown"}},
        // Getting as far as opening the library shows that the program went on.
        {"unknown options are ignored", QStringList{"--frobnicate", "-x", "stray"},
         QStringList{noService}, 1, QString(),
         QStringList{"unknown option 'frobnicate' ignored", "unknown option 'x' ignored",
                     "argument 'stray' ignored", serviceBox},
         QStringList{}},
        // Only the command line names a platform that exists.
        {"Qt's standard options apply",
         QStringList{"-platform", "offscreen", "-reverse", "--pse-loop"},
         QStringList{noService, "QT_QPA_PLATFORM=no-such-platform"}, 1, QString(),
         QStringList{serviceBox}, QStringList{"ignored", "no-such-platform"}},
        {"bad PIN in the environment", QStringList{}, QStringList{"QEL_TEST_CARD_PIN=12x9"}, 2,
         QString(),
         QStringList{"message box [QEL SUT Utility] QEL_TEST_CARD_PIN must hold exactly "
                     "eight ASCII digits"},
         QStringList{"12x9"}},
        {"bad PIN in the settings file", QStringList{}, QStringList{"XDG_CONFIG_HOME=" + config}, 2,
         QString(),
         QStringList{"message box [QEL SUT Utility] TestCardPin in " + config +
                     "/qelpcsctest/settings.ini must hold exactly eight ASCII digits"},
         QStringList{"4720593"}},
        {"unusable session record setting", QStringList{},
         QStringList{"XDG_CONFIG_HOME=" + recordConfig, noService}, 2, QString(),
         QStringList{
             "message box [QEL SUT Utility] SessionRecord in " + recordConfig +
             "/qelpcsctest/settings.ini must be true or false (1 or 0, on or off, yes or no)."},
         QStringList{"XBR_PCSC"}},
        {"unusable verdict setting", QStringList{},
         QStringList{"XDG_CONFIG_HOME=" + verdictConfig, noService}, 2, QString(),
         QStringList{"QelPcScTest: cannot start: Verdict in " + verdictConfig +
                         "/qelpcsctest/settings.ini must be transport or strict.",
                     "message box [QEL SUT Utility] Verdict in " + verdictConfig +
                         "/qelpcsctest/settings.ini must be transport or strict."},
         QStringList{"XBR_PCSC"}},
        {"strict verdict", QStringList{}, QStringList{"XDG_CONFIG_HOME=" + strictConfig, noService},
         1, QString(), QStringList{serviceBox}, QStringList{"Verdict"}},
        {"session record switched off", QStringList{},
         QStringList{"XDG_CONFIG_HOME=" + recordOffConfig, noService}, 1, QString(),
         QStringList{serviceBox}, QStringList{"SessionRecord"}},
        {"unusable script setting", QStringList{},
         QStringList{"XDG_CONFIG_HOME=" + scriptConfig, noService}, 2, QString(),
         QStringList{"QelPcScTest: cannot start: " + badScriptWords,
                     "message box [QEL SUT Utility] " + badScriptWords},
         QStringList{"XBR_PCSC"}},
        {"a --script that does not read", QStringList{"--script", "missing.script"},
         QStringList{noService}, 2, QString(),
         QStringList{"QelPcScTest: cannot start: missing.script: cannot be read",
                     "message box [QEL SUT Utility] missing.script: cannot be read"},
         QStringList{"XBR_PCSC"}},
        // The command line's script is the one read: the setting's is not.
        {"--script over the setting", QStringList{"--script", goodScript},
         QStringList{"XDG_CONFIG_HOME=" + scriptConfig, noService}, 1, QString(),
         QStringList{serviceBox}, QStringList{"bad.script"}},
        {"service cannot be loaded", QStringList{}, QStringList{noService}, 1, QString(),
         QStringList{serviceBox}, QStringList{}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);

        QProcessEnvironment env = programEnvironment(folder_.path());
        for (const QString& variable : row.environment) {
            env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        }

        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(folder_.path());
        program.start(QStringLiteral(QEL_PROGRAM), row.arguments);
        ASSERT_TRUE(program.waitForFinished(60000));

        const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << stdErr.toStdString();
        EXPECT_EQ(program.exitCode(), row.exitCode) << stdErr.toStdString();
        EXPECT_TRUE(stdOut.contains(row.out)) << stdOut.toStdString();
        for (const QString& text : row.err)
            EXPECT_TRUE(stdErr.contains(text)) << stdErr.toStdString();
        for (const QString& text : row.notInErr)
            EXPECT_FALSE(stdErr.contains(text)) << stdErr.toStdString();
    }
}

void ProgramTest::startOnTestService(QProcess& program, const QString& workFolder) {
    QProcessEnvironment env = programEnvironment(folder_.path());
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(QEL_FAKE_SERVICE_DIR));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(workFolder);
    // Started where core files are allowed, so that the program's own limit shows.
    program.setChildProcessModifier([] {
        rlimit limit{};
        if (getrlimit(RLIMIT_CORE, &limit) == 0) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_CORE, &limit);
        }
    });
    program.start(QStringLiteral(QEL_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(60000));
    // Once its handler is in place a signal is safe to send; a program without one is sent
    // it all the same when the wait runs out.
    (void)QTest::qWaitFor([&] { return catches(program.processId(), SIGTERM); }, 30000);
}

TEST_F(ProgramTest, theProgramWritesNoCoreFile) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &limit), 0);
    if (limit.rlim_max == 0) GTEST_SKIP() << "core files are forbidden here already";
    QTemporaryDir work;
    QProcess program;
    startOnTestService(program, work.path());
    const QString limits = procFile(program.processId(), "limits");
    program.kill();
    ASSERT_TRUE(program.waitForFinished(60000));
    ASSERT_TRUE(QRegularExpression(QStringLiteral("Max core file size\\s+0\\s+0\\s"))
                    .match(limits)
                    .hasMatch())
        << limits.toStdString();
}

// Against the test double of the service with tracing on: the trace file is complete only
// once the library has been closed.
TEST_F(ProgramTest, aSignalEndsTheProgramAsClosingTheWindowDoes) {
    for (const auto& [name, signalNumber] :
         {std::pair{"SIGTERM", SIGTERM}, std::pair{"SIGINT", SIGINT}}) {
        SCOPED_TRACE(name);
        QTemporaryDir work;
        QFile trace(work.filePath(QStringLiteral("PcScLog.txt")));
        ASSERT_TRUE(trace.open(QIODevice::WriteOnly));
        trace.close();
        QProcess program;
        startOnTestService(program, work.path());

        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signalNumber), 0);
        ASSERT_TRUE(program.waitForFinished(60000));
        const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << stdErr.toStdString();
        EXPECT_EQ(program.exitCode(), 0);
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
        const QByteArray text = trace.readAll();
        EXPECT_TRUE(text.startsWith("LoadLibrary WINSCARD.DLL Success\r\n")) << text.constData();
        EXPECT_TRUE(text.endsWith("CloseLibrary_WIN Enter\r\n")) << text.constData();
    }
}

}  // namespace
