// Pages of qel-bench-report opened in headless Chromium as a person's browser opens them:
// the console's every line kept, and what the page drew read back by a probe script.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <vector>

namespace qel::report_test {

inline bool HaveChromium() {
    return !QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty();
}

struct ChromiumRun {
    int status = -1;      // -1: it did not end in time
    QByteArray dom;       // with --dump-dom
    QStringList console;  // the pages' console lines, errors among them
};

// One start of Chromium on `page` with `what` (--dump-dom, --screenshot=...).
inline ChromiumRun Chromium(const QString& profile, const QStringList& what, const QString& page) {
    QProcess chromium;
    chromium.start(
        QStringLiteral("chromium"),
        QStringList{"--headless=new", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
                    "--allow-file-access-from-files", "--enable-logging=stderr", "--v=0",
                    "--virtual-time-budget=5000", "--window-size=1280,2000"} +
            what + QStringList{QStringLiteral("file://") + page});
    ChromiumRun run;
    if (!chromium.waitForFinished(60000)) {
        chromium.kill();
        chromium.waitForFinished();
        return run;
    }
    run.status = chromium.exitCode();
    run.dom = chromium.readAllStandardOutput();
    for (const QByteArray& line : chromium.readAllStandardError().split('\n')) {
        if (line.contains(":CONSOLE")) run.console << QString::fromUtf8(line);
    }
    return run;
}

struct PageSeen {
    QJsonValue probe;     // what the probe returned for the page
    QStringList console;  // the console lines of this page
};

// Many pages in one start of Chromium: each in a frame of a page made for it, which reads
// each frame with `probe`, a JavaScript function (window, document) => value, once all are
// loaded. Nothing of the pages is changed.
inline std::vector<PageSeen> OpenPages(const QString& folder, const QStringList& pages,
                                       const QString& probe) {
    QByteArray frames;
    for (const QString& page : pages) {
        frames += "<iframe src=\"file://" + QFile::encodeName(page) +
                  "\" width=\"1280\" height=\"2000\"></iframe>\n";
    }
    const QString harness = QDir(folder).filePath(QStringLiteral("pages-seen.html"));
    QFile file(harness);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write("<!DOCTYPE html><html><body>\n" + frames +
               "<pre id=\"seen\"></pre><script>\nconst probe = " + probe.toUtf8() +
               ";\nwindow.addEventListener('load', () => {\n"
               "  const seen = Array.from(document.querySelectorAll('iframe')).map((f) => {\n"
               "    try { return probe(f.contentWindow, f.contentDocument); }\n"
               "    catch (e) { return 'probe failed: ' + e; } });\n"
               "  document.getElementById('seen').textContent = JSON.stringify(seen);\n"
               "});\n</script></body></html>\n");
    file.close();
    const QDir profile(QDir(folder).filePath(QStringLiteral("chromium-profile")));
    const ChromiumRun run = Chromium(profile.path(), {QStringLiteral("--dump-dom")}, harness);
    const QString dom = QString::fromUtf8(run.dom);
    const QRegularExpression pre(QStringLiteral("<pre id=\"seen\">(.*)</pre>"),
                                 QRegularExpression::DotMatchesEverythingOption |
                                     QRegularExpression::InvertedGreedinessOption);
    QString json = pre.match(dom).captured(1);
    json.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&nbsp;"), QStringLiteral("\u00a0"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    const QJsonArray seen = QJsonDocument::fromJson(json.toUtf8()).array();
    std::vector<PageSeen> out;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        PageSeen page{seen.at(i), {}};
        const QString source = QStringLiteral("source: file://") + pages[i] + u' ';
        for (const QString& line : run.console) {
            if (line.contains(source)) page.console << line;
        }
        out.push_back(page);
    }
    // A line of no page's: the frame page's own, or a page's that names no source.
    QStringList others = run.console;
    for (const PageSeen& page : out) {
        for (const QString& line : page.console) others.removeOne(line);
    }
    if (!others.isEmpty() && !out.empty()) out.front().console << others;
    return out;
}

}  // namespace qel::report_test
