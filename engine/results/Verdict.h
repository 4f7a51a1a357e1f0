#pragma once

#include <QString>

namespace qel {

// The outcome of a test run as the operator sees it: no verdict yet (an empty field),
// "PASS" or "FAILED".
enum class Verdict { None, Pass, Failed };

// The verdict's text, as the verdict field shows it: empty, "PASS" or "FAILED". Inline, so
// that pieces which link no engine (the console runner's reports) can name it too.
inline QString VerdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return QStringLiteral("PASS");
        case Verdict::Failed:
            return QStringLiteral("FAILED");
        case Verdict::None:
            break;
    }
    return QString();
}

// What a verdict stands on. Transport: every command reached the card and a response came
// back, whatever its status word. Strict: besides, every response is the one the test card
// must give (status words, records read back, the answer to reset).
enum class VerdictMode { Transport, Strict };

inline QString VerdictModeText(VerdictMode mode) {
    return mode == VerdictMode::Strict ? QStringLiteral("strict") : QStringLiteral("transport");
}

}  // namespace qel
