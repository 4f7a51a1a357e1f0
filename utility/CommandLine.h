#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of the program.
struct ProgramOptions {
    bool pseLoop = false;
    // --script FILE: the command script the cards run, over the settings' Script; empty
    // when not given.
    QString script;
};

// Answers --help and --version on the console, before any window or display exists, and
// ends the program for them with status 0. Everything else waits for
// ReadProgramOptions.
void AnswerHelpAndVersion(int argc, char* argv[]);

// Reads the options from the arguments that the application left after taking its own
// (-platform, -style and the like). Anything unknown is named on stderr and ignored.
ProgramOptions ReadProgramOptions(const QStringList& arguments);
