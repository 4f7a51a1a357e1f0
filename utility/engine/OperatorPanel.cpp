/*
 * Turns a verdict into the panel's text: PASS, FAILED, or an empty string for None.
 */
#include "engine/OperatorPanel.h"

namespace qel {

QString VerdictText(Verdict verdict) {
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
