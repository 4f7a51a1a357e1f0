#include "Page.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

namespace qel::report {

namespace {

QByteArray Resource(const char* name) {
    QFile file(QStringLiteral(":/report/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A script's text may not hold "</script" anywhere, even in a string: the HTML parser
// would end the element there. In the strings and comments where it can stand, "<\/" reads
// the same to JavaScript.
QByteArray InlineScript(QByteArray script) {
    static const QRegularExpression end(QStringLiteral("</(script)"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (!script.contains("</")) return script;
    return QString::fromUtf8(script).replace(end, QStringLiteral("<\\/\\1")).toUtf8();
}

}  // namespace

bool IsReportPage(const QByteArray& start) {
    // The generator's mark, or the title that pages had before it.
    const QByteArray head = start.left(kReportPageMarkWithin);
    return head.startsWith("<!DOCTYPE html>") &&
           (head.contains("<meta name=\"generator\" content=\"qel-bench-report\">") ||
            head.contains("<title>Bench session report</title>"));
}

QByteArray ScriptSafeJson(const QJsonObject& figures) {
    const QByteArray json = QJsonDocument(figures).toJson(QJsonDocument::Compact);
    QByteArray safe;
    safe.reserve(json.size() + json.size() / 16);
    for (const char c : json) {
        switch (c) {
            case '<':
                safe += "\\u003c";
                break;
            case '>':
                safe += "\\u003e";
                break;
            case '&':
                safe += "\\u0026";
                break;
            default:
                safe += c;
        }
    }
    return safe;
}

QByteArray PageHtml(const QJsonObject& figures, const QByteArray& chartLibrary) {
    const QByteArray page = Resource("page.html");
    const std::pair<QByteArray, QByteArray> parts[] = {
        {"@CHART_LIBRARY@", InlineScript(chartLibrary)},
        {"@DATA@", ScriptSafeJson(figures)},
        {"@PAGE_SCRIPT@", InlineScript(Resource("page.js"))},
    };
    // Each mark is looked for in the template only, never in what was put in before it.
    QByteArray html;
    qsizetype from = 0;
    for (const auto& [mark, text] : parts) {
        const qsizetype at = page.indexOf(mark, from);
        if (at < 0) continue;
        html += page.mid(from, at - from);
        html += text;
        from = at + mark.size();
    }
    html += page.mid(from);
    return html;
}

}  // namespace qel::report
