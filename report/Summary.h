#pragma once

#include <QJsonObject>

#include "Inputs.h"

namespace qel::report {

// The page's figures, as the page's script draws them: everything counted here, so that a
// record of a hundred thousand cards gives the browser a few kilobytes of figures and only
// the failed cards one by one.
//
// readers: [{name, station, cards, pass, failed, yield}], total, days: [{day, readers:
// [...]}], hours: {labels, readers: [{name, station, yield: [percent or null]}]}, seconds
// (PASS cards): {edges, over (the last edge, when a last bin counts the cards from there on;
// else null), cards, readers: [{name, station, counts}]}, commandTimes: [{name, cards,
// median, p95, max}] (microseconds, over the cards' own median, 95th percentile and
// maximum), failures: {byCheck, byCommand: [[name, count]]}, failed (in time order): [{time,
// reader, atr, failure, command, note, file, path, link}], files: [{path, kind, cards,
// elsewhere, skipped}], empty: {yield, seconds, times, failures: why the chart has nothing
// to draw, or null}, problems, version.
QJsonObject Summarize(const Inputs& inputs);

}  // namespace qel::report
