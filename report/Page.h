#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace qel::report {

// The whole page, self-contained: the chart library's text inlined, the figures in a JSON
// block that no text of theirs can end, and the script that lays them out.
QByteArray PageHtml(const QJsonObject& figures, const QByteArray& chartLibrary);

// Whether a file that starts with `start` is a page of this program, of this version or an
// earlier one: only such a file is replaced by a new page. Its mark stands within the first
// kReportPageMarkWithin bytes.
inline constexpr qint64 kReportPageMarkWithin = 1024;
bool IsReportPage(const QByteArray& start);

// The figures as JSON that may stand inside a <script> element: every '<', '>' and '&'
// written as a \u escape, so that "</script>" in a reader's name stays a string.
QByteArray ScriptSafeJson(const QJsonObject& figures);

}  // namespace qel::report
