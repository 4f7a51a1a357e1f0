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

}  // namespace qel
