// The program as the operator starts it: its command line, a bad PIN or session record
// setting, the exit code when the PC/SC service cannot be loaded, the end on a signal and
// the core-file limit.
// Each case runs the program as a child.

#include <sys/resource.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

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

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

  private slots:
    void run_data();
    void run();
    void aSignalEndsTheProgramAsClosingTheWindowDoes_data();
    void aSignalEndsTheProgramAsClosingTheWindowDoes();
    void theProgramWritesNoCoreFile();

  private:
    void startOnTestService(QProcess& program, const QString& workFolder);
    QTemporaryDir folder_;
};

void ProgramTest::run_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QStringList>("err");
    QTest::addColumn<QStringList>("notInErr");

    // A service module that the loader finds first and cannot load.
    const QString broken = folder_.filePath(QStringLiteral("broken"));
    QDir().mkpath(broken);
    QFile module(broken + QStringLiteral("/libpcsclite.so.1"));
    if (module.open(QIODevice::WriteOnly)) module.write("not a shared object\n");
    const QString noService = QStringLiteral("LD_LIBRARY_PATH=") + broken;
    const QString serviceBox =
        QStringLiteral("message box [QEL SUT Utility] XBR_PCSC_GET_WINSCARD_DLL_ERR\n");

    // A settings file whose PIN is no PIN.
    const QString config = folder_.filePath(QStringLiteral("config"));
    QDir().mkpath(config + QStringLiteral("/qelpcsctest"));
    QFile settings(config + QStringLiteral("/qelpcsctest/settings.ini"));
    if (settings.open(QIODevice::WriteOnly)) settings.write("[General]\nTestCardPin=4720593\n");

    // A settings file with a good PIN and a session record switch that is neither on nor off.
    const QString recordConfig = folder_.filePath(QStringLiteral("record-config"));
    QDir().mkpath(recordConfig + QStringLiteral("/qelpcsctest"));
    QFile recordSettings(recordConfig + QStringLiteral("/qelpcsctest/settings.ini"));
    if (recordSettings.open(QIODevice::WriteOnly)) {
        recordSettings.write("[General]\nTestCardPin=47205931\nSessionRecord=maybe\n");
    }

    // The same with the record switched off: a setting the program goes on with.
    const QString recordOffConfig = folder_.filePath(QStringLiteral("record-off-config"));
    QDir().mkpath(recordOffConfig + QStringLiteral("/qelpcsctest"));
    QFile recordOffSettings(recordOffConfig + QStringLiteral("/qelpcsctest/settings.ini"));
    if (recordOffSettings.open(QIODevice::WriteOnly)) {
        recordOffSettings.write("[General]\nTestCardPin=47205931\nSessionRecord=Off\n");
    }

    QTest::newRow("version") << QStringList{"--version"} << QStringList{} << 0
                             << QStringLiteral("QelPcScTest 1.02") << QStringList{}
                             << QStringList{};
    QTest::newRow("help") << QStringList{"--help"} << QStringList{} << 0
                          << QStringLiteral("--pse-loop") << QStringList{} << QStringList{};
    QTest::newRow("short version")
        << QStringList{"-v"} << QStringList{} << 0 << QStringLiteral("QelPcScTest 1.02\n")
        << QStringList{} << QStringList{};
    QTest::newRow("help names the version")
        << QStringList{"-h"} << QStringList{} << 0 << QStringLiteral("  -v, --version ")
        << QStringList{} << QStringList{};
    // Once an option that opened the window; it promised help, and now gives it.
    QTest::newRow("help-all") << QStringList{"--help-all"} << QStringList{noService} << 0
                              << QStringLiteral("--pse-loop") << QStringList{}
                              << QStringList{serviceBox};
    QTest::newRow("a switch given a value")
        << QStringList{"--pse-loop=on"} << QStringList{noService} << 1 << QString()
        << QStringList{"QelPcScTest: Unexpected value after '--pse-loop'. Ignored.\n", serviceBox}
        << QStringList{"unknown"};
    // Getting as far as opening the library shows that the program went on.
    QTest::newRow("unknown options are ignored")
        << QStringList{"--frobnicate", "-x", "stray"} << QStringList{noService} << 1 << QString()
        << QStringList{"unknown option 'frobnicate' ignored", "unknown option 'x' ignored",
                       "argument 'stray' ignored", serviceBox}
        << QStringList{};
    // Only the command line names a platform that exists.
    QTest::newRow("Qt's standard options apply")
        << QStringList{"-platform", "offscreen", "-reverse", "--pse-loop"}
        << QStringList{noService, "QT_QPA_PLATFORM=no-such-platform"} << 1 << QString()
        << QStringList{serviceBox} << QStringList{"ignored", "no-such-platform"};
    QTest::newRow("bad PIN in the environment")
        << QStringList{} << QStringList{"QEL_TEST_CARD_PIN=12x9"} << 2 << QString()
        << QStringList{"message box [QEL SUT Utility] QEL_TEST_CARD_PIN must hold exactly "
                       "eight ASCII digits"}
        << QStringList{"12x9"};
    QTest::newRow("bad PIN in the settings file")
        << QStringList{} << QStringList{"XDG_CONFIG_HOME=" + config} << 2 << QString()
        << QStringList{"message box [QEL SUT Utility] TestCardPin in " + config +
                       "/qelpcsctest/settings.ini must hold exactly eight ASCII digits"}
        << QStringList{"4720593"};
    QTest::newRow("unusable session record setting")
        << QStringList{} << QStringList{"XDG_CONFIG_HOME=" + recordConfig, noService} << 2
        << QString()
        << QStringList{"message box [QEL SUT Utility] SessionRecord in " + recordConfig +
                       "/qelpcsctest/settings.ini must be true or false (1 or 0, on or off)."}
        << QStringList{"XBR_PCSC"};
    QTest::newRow("session record switched off")
        << QStringList{} << QStringList{"XDG_CONFIG_HOME=" + recordOffConfig, noService} << 1
        << QString() << QStringList{serviceBox} << QStringList{"SessionRecord"};
    QTest::newRow("service cannot be loaded")
        << QStringList{} << QStringList{noService} << 1 << QString() << QStringList{serviceBox}
        << QStringList{};
}

void ProgramTest::run() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QStringList, err);
    QFETCH(QStringList, notInErr);

    QProcessEnvironment env = programEnvironment(folder_.path());
    for (const QString& variable : environment) {
        env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    }

    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(folder_.path());
    program.start(QStringLiteral(QEL_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(60000));

    const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(stdErr));
    QVERIFY2(program.exitCode() == exitCode, qPrintable(stdErr));
    QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    for (const QString& text : err) QVERIFY2(stdErr.contains(text), qPrintable(stdErr));
    for (const QString& text : notInErr) QVERIFY2(!stdErr.contains(text), qPrintable(stdErr));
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
    QVERIFY(program.waitForStarted(60000));
    // Once its handler is in place a signal is safe to send; a program without one is sent
    // it all the same when the wait runs out.
    (void)QTest::qWaitFor([&] { return catches(program.processId(), SIGTERM); }, 30000);
}

void ProgramTest::theProgramWritesNoCoreFile() {
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_CORE, &limit), 0);
    if (limit.rlim_max == 0) QSKIP("core files are forbidden here already");
    QTemporaryDir work;
    QProcess program;
    startOnTestService(program, work.path());
    const QString limits = procFile(program.processId(), "limits");
    program.kill();
    QVERIFY(program.waitForFinished(60000));
    QVERIFY2(QRegularExpression(QStringLiteral("Max core file size\\s+0\\s+0\\s"))
                 .match(limits)
                 .hasMatch(),
             qPrintable(limits));
}

void ProgramTest::aSignalEndsTheProgramAsClosingTheWindowDoes_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

// Against the test double of the service with tracing on: the trace file is complete only
// once the library has been closed.
void ProgramTest::aSignalEndsTheProgramAsClosingTheWindowDoes() {
    QFETCH(int, signalNumber);
    QTemporaryDir work;
    QFile trace(work.filePath(QStringLiteral("PcScLog.txt")));
    QVERIFY(trace.open(QIODevice::WriteOnly));
    trace.close();
    QProcess program;
    startOnTestService(program, work.path());

    QCOMPARE(::kill(static_cast<pid_t>(program.processId()), signalNumber), 0);
    QVERIFY(program.waitForFinished(60000));
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(stdErr));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QByteArray text = trace.readAll();
    QVERIFY2(text.startsWith("LoadLibrary WINSCARD.DLL Success\r\n"), text.constData());
    QVERIFY2(text.endsWith("CloseLibrary_WIN Enter\r\n"), text.constData());
}

QTEST_GUILESS_MAIN(ProgramTest)
#include "ProgramTest.moc"
