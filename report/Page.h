#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace qel::report {

// The whole page, self-contained: the chart library's text inlined, the figures in a JSON
// block that no text of theirs can end, and the script that lays them out.
QByteArray PageHtml(const QJsonObject& figures, const QByteArray& chartLibrary);

// The figures as JSON that may stand inside a <script> element: every '<', '>' and '&'
// written as a \u escape, so that "</script>" in a reader's name stays a string.
QByteArray ScriptSafeJson(const QJsonObject& figures);

}  // namespace qel::report
