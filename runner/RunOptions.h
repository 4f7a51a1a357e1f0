#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "ExitStatus.h"

namespace qel {

// What the command line of qel-bench-run asks for. The defaults are the window's.
struct RunOptions {
    // Entry texts ("KVR480 00 ") or full names ("Acme KVR480 00 01"), each once; empty
    // with allReaders false means the first supported reader.
    QStringList readers;
    bool allReaders = false;
    std::optional<int> cards;  // stop after this many; none: until interrupted
    int loopCount = 3;
    bool nonStop = false;
    int countdownSeconds = 3;
    bool autoReload = false;
    int reloadDelaySeconds = 8;
    QString outputFolder;  // absolute; the current folder by default
    bool save = true;
    bool pseLoop = false;
    bool json = false;
    bool strict = false;          // the strict verdict: every answer checked, not only its arrival
    int cardTimeoutSeconds = 60;  // a card's time limit; 0: none
    // How long a lost PC/SC service is waited for before the run ends; 0: not at all.
    int serviceWaitSeconds = 30;
    // The cards' lines and the summary only: no live line, no summary table on stderr
    // beside JSON, no count of failed cards; errors still.
    bool quiet = false;
    // The JUnit report for a CI server, absolute; empty for none.
    QString junitFile;
    // The PostgreSQL database that also gets the record, as given (a libpq connection string
    // or postgresql:// URL); empty for none. main() falls back on the settings file's.
    QString recordDatabase;
    // The command script the cards run (docs/scripts.md) as given; empty for the built-in
    // one. main() reads it before the first card and makes it absolute for the children.
    QString scriptFile;
    // The reader-name file whose first line names the accepted readers: Readername.txt in
    // the output folder, or the one a run of several readers passes to each child, whose
    // own output folder is its reader's subfolder. Absolute.
    QString readerNameFile;
};

struct ParsedCommandLine {
    enum class Request { Run, Help, Version, Error };
    Request request = Request::Error;
    RunOptions options;  // for Run
    // Help: the help text and Version: the version line, both for stdout; Error: the
    // message for stderr, ending with the hint to --help.
    QString text;

    // 0 for Help and Version, kExitBadOption for Error; Run has none yet.
    int exitStatus() const { return request == Request::Error ? kExitBadOption : kExitAllPassed; }
};

// Reads the arguments (the program's name first). Unknown options, stray arguments,
// numbers out of their range and contradicting options are errors: a script must not run
// a test it did not ask for. Called first thing in main(), before the library is opened.
ParsedCommandLine ParseRunOptions(const QStringList& arguments);

// The command line of the child for one reader when several run: the run's own options,
// this reader only, JSON lines, the reader's folder and the run's reader-name file.
QStringList ChildArguments(const RunOptions& options, const QString& fullName,
                           const QString& folder);

}  // namespace qel
