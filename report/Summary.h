#pragma once

#include <QJsonObject>

#include "Inputs.h"

namespace qel::report {

// The page's figures, as the page's script draws them: everything counted here, so that a
// record of a hundred thousand cards gives the browser a few kilobytes of figures and only
// the failed cards one by one.
//
// readers: [{name, cards, pass, failed, yield}], total, days: [{day, readers: [...]}],
// hours: {labels, readers: [{name, yield: [percent or null]}]}, seconds: {edges, readers:
// [{name, counts}]}, commandTimes: [{name, cards, median, p95, max}] (microseconds, over
// the cards' own median, 95th percentile and maximum), failures: {byCheck, byCommand:
// [[name, count]]}, failed: [{time, reader, atr, failure, command, file, link}], files,
// problems, version, generated.
QJsonObject Summarize(const Inputs& inputs);

}  // namespace qel::report
