// The program as the operator starts it: its command line, a bad PIN setting, and the exit
// code when the PC/SC service cannot be loaded. Each case runs the program as a child.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

  private slots:
    void run_data();
    void run();

  private:
    QTemporaryDir folder_;
};

void ProgramTest::run_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // A service module that the loader finds first and cannot load.
    const QString broken = folder_.filePath(QStringLiteral("broken"));
    QDir().mkpath(broken);
    QFile module(broken + QStringLiteral("/libpcsclite.so.1"));
    if (module.open(QIODevice::WriteOnly)) module.write("not a shared object\n");

    QTest::newRow("version") << QStringList{"--version"} << QStringList{} << 0
                             << QStringLiteral("QelPcScTest 1.02") << QString();
    QTest::newRow("help") << QStringList{"--help"} << QStringList{} << 0
                          << QStringLiteral("--pse-loop") << QString();
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << QStringList{} << 1
                                    << QString() << QStringLiteral("frobnicate");
    QTest::newRow("bad PIN") << QStringList{} << QStringList{"QEL_TEST_CARD_PIN=12"} << 2
                             << QString() << QStringLiteral("QelPcScTest: cannot start:");
    QTest::newRow("service cannot be loaded")
        << QStringList{} << QStringList{"LD_LIBRARY_PATH=" + broken} << 1 << QString()
        << QStringLiteral("message box [QEL SUT Utility] XBR_PCSC_GET_WINSCARD_DLL_ERR\n");
}

void ProgramTest::run() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_.path());  // no PIN file of the user's
    env.remove(QStringLiteral("QEL_TEST_CARD_PIN"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QEL_BOX_ANSWERER));
    // The sanitizer build wants its runtime first; the preloaded answerer comes before it.
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                   QStringLiteral(":verify_asan_link_order=0"));
    for (const QString& variable : environment) {
        env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    }

    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(folder_.path());
    program.start(QStringLiteral(QEL_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(60000));

    const Outcome outcome{program.exitCode(),
                          QString::fromLocal8Bit(program.readAllStandardOutput()),
                          QString::fromLocal8Bit(program.readAllStandardError())};
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(outcome.err));
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.err));
    QVERIFY2(outcome.out.contains(out), qPrintable(outcome.out));
    QVERIFY2(outcome.err.contains(err), qPrintable(outcome.err));
}

QTEST_GUILESS_MAIN(ProgramTest)
#include "ProgramTest.moc"
