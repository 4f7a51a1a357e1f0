// Pages of qel-bench-report opened in headless Chromium: hostile inputs of every kind give a
// page whose script runs through, and a line of many readers gives charts a supervisor can
// read. All pages open in one start of Chromium.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <random>

#include "Chromium.h"
#include "ReportProcess.h"

namespace qel::report_test {
namespace {

// The ten columns of a record, CRLF-ended; RandomInputs::record swaps the CRLF for eight more
// columns to make the longer layout. Pages whose records have only these ten columns are expected
// to show the reason that no command times are held.
const QByteArray kHeader =
    "Time,Reader,ATR,Verdict,Seconds,Commands,First failure,At command,Responses not 90 00,"
    "Result file\r\n";

// Builds one ten-column row: time, reader, ATR "3B 00", verdict, seconds, 41 commands, the two
// failure columns, 0 responses not 90 00, and an empty result file. Nothing is quoted here, so
// callers pass a reader or seconds that holds a comma already quoted, as in "\"1,25\"".
QByteArray Line(const QByteArray& time, const QByteArray& reader, const QByteArray& verdict,
                const QByteArray& seconds) {
    // Any verdict other than exactly FAILED leaves both failure columns empty; the lone comma is
    // the separator between those two empty fields.
    const QByteArray failure = verdict == "FAILED" ? "status 6A 82,SelectPF" : ",";
    return time + ',' + reader + ",3B 00," + verdict + ',' + seconds + ",41," + failure + ",0,\r\n";
}

// One compact JSON card line, always card 1 with 1.25 seconds and no result file. The command
// times scale from `micros`: for example, 210 gives a median of 210, a p95 of 420 and a max of
// 630.
QByteArray JsonCard(const QByteArray& time, const QByteArray& reader, bool pass, int micros) {
    return R"({"kind":"card","card":1,"time":")" + time + R"(","reader":")" + reader +
           R"(","atr":"3B 00","verdict":")" + (pass ? "PASS" : "FAILED") +
           R"(","seconds":1.25,"secondsText":"1.25","commands":41,"firstFailure":")" +
           (pass ? "" : "status 6A 82") + R"(","failedCommand":")" + (pass ? "" : "SelectPF") +
           R"(","resultFile":"","commandMicros":{"median":)" + QByteArray::number(micros) +
           R"(,"p95":)" + QByteArray::number(micros * 2) + R"(,"max":)" +
           QByteArray::number(micros * 3) + "}}\n";
}

// Hour and minute are padded to two digits, so 9 and 5 become "09" and "05". The day is not
// padded; callers pass only 15 to 17.
QByteArray Hour(int day, int hour, int minute) {
    return QStringLiteral("2026-12-%1T%2:%3:00+01:00")
        .arg(day)
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .toUtf8();
}

// What the page drew, read in the page as Chromium left it.
const QString kProbe = QStringLiteral(R"((w, d) => ({
  rendered: Number(d.body.dataset.chartsRendered),
  empty: Array.from(d.querySelectorAll('p.empty')).map((p) => p.textContent),
  charts: Object.values(w.Chart ? w.Chart.instances : {}).map((c) => ({
    id: c.canvas.id,
    width: c.width,
    height: c.height,
    sets: c.data.datasets.length,
    colours: new Set(c.data.datasets.map((s) => String(s.backgroundColor))).size,
    legend: c.legend && c.legend.options.display !== false ? c.legend.legendItems.length : 0,
    legendHeight: c.legend ? Math.round(c.legend.height) : 0,
    segments: c.config.type === 'line'
      ? c.data.datasets.map((s, i) => c.getDatasetMeta(i).dataset.segments.length) : [],
    countTicks: Object.values(c.scales)
      .filter((s) => s.options.title && /Cards|Failed cards/.test(s.options.title.text))
      .flatMap((s) => s.ticks.map((t) => t.value)),
    labels: (c.data.labels || []).map(String),
    title: c.canvas.closest('section').querySelector('h2').textContent,
    panel: c.canvas.closest('.panels') ? c.canvas.parentNode.parentNode.querySelector('h3').textContent : '',
  })),
}))");

// One page: the input files to write, and what the suite setup records about running
// qel-bench-report on them and opening the result.
struct Page {
    std::vector<std::pair<QString, QByteArray>> files;  // path in the page's folder, content
    // The exit status of qel-bench-report; the named pages expect 0, 1 or 2.
    int status = 0;
    // The probe's result for this page. It stays empty when Chromium returned fewer results than
    // pages, and the checks assert on that.
    QJsonObject seen;
    QStringList console;
    QString err;
};

// The pages, each made by qel-bench-report in a folder of its own, and what Chromium saw.
class ReportPages : public ::testing::Test {
  protected:
    // Writes each page's files into a folder named by its map key and runs the report there with
    // "-o page.html" followed by the relative input paths. It then opens every page in a single
    // call. Both loops walk the same sorted map, so the i-th result is matched to the i-th path.
    static void SetUpTestSuite() {
        // Without Chromium nothing is built and `pages` stays null. SetUp then skips the test
        // before `page()` can dereference it.
        if (!HaveChromium()) return;
        folder = std::make_unique<QTemporaryDir>();
        pages = std::make_unique<std::map<QString, Page>>(Pages());
        QStringList paths;
        for (auto& [name, page] : *pages) {
            const QDir here(QDir(folder->path()).filePath(name));
            QDir().mkpath(here.path());
            QStringList arguments{"-o", "page.html"};
            for (const auto& [path, content] : page.files) {
                // Creates the parent folders for nested inputs such as
                // station-01/out/<reader>/TestSession.csv.
                QDir().mkpath(QFileInfo(here.filePath(path)).path());
                QFile file(here.filePath(path));
                if (file.open(QIODevice::WriteOnly)) file.write(content);
                arguments << path;
            }
            const Finished run = RunReport(arguments, here.path());
            page.status = run.status;
            page.err = run.err;
            paths << here.filePath("page.html");
        }
        const std::vector<PageSeen> seen = OpenPages(folder->path(), paths, kProbe);
        std::size_t i = 0;
        for (auto& [name, page] : *pages) {
            // If fewer results come back than there are pages, the pages from that point on keep
            // an empty `seen`.
            if (i < seen.size()) {
                page.seen = seen[i].probe.toObject();
                page.console = seen[i].console;
            }
            ++i;
        }
    }
    // Resetting the QTemporaryDir removes the folder, together with every page and input written
    // into it.
    static void TearDownTestSuite() {
        pages.reset();
        folder.reset();
    }
    void SetUp() override {
        if (!HaveChromium()) GTEST_SKIP() << "no chromium to open the pages in";
    }
    // at() throws for a name that Pages() never added.
    static const Page& page(const QString& name) { return pages->at(name); }
    // Finds a chart by its canvas id in the probe's list. It returns an empty object when no chart
    // has that id, which callers test with isEmpty.
    static QJsonObject chart(const Page& page, const QString& id) {
        for (const auto& c : page.seen.value("charts").toArray()) {
            if (c.toObject().value("id").toString() == id) return c.toObject();
        }
        return {};
    }

    static std::map<QString, Page> Pages();
    // Each a check of its own over the pages that one start of Chromium opened.
    static void EveryInputGivesAPageWithoutAScriptError();
    static void YieldLinesBreakWhereNoCardWasTested();
    static void TheSecondsChartSaysItCountsPassCards();
    static void ALineOfManyReadersGivesChartsThatNameEachReader();
    static std::unique_ptr<QTemporaryDir> folder;
    static std::unique_ptr<std::map<QString, Page>> pages;
};
std::unique_ptr<QTemporaryDir> ReportPages::folder;
std::unique_ptr<std::map<QString, Page>> ReportPages::pages;

// A day of one reader with a lunch hour and a night without cards, and a second reader.
QByteArray LunchAndNight() {
    // Reader 00 gets cards at minutes 0, 20 and 40 of hours 9, 10, 11, 13 and 14 on day 15. That
    // makes 15 cards, and only the one at 14:40 fails.
    QByteArray record = kHeader;
    // Hour 12 is skipped, and that is the lunch gap.
    for (int hour : {9, 10, 11, 13, 14}) {
        for (int minute = 0; minute < 60; minute += 20) {
            // The seconds value is quoted because its decimal comma would otherwise split the
            // field.
            record += Line(Hour(15, hour, minute), "Acme KVR480 00 00",
                           minute == 40 && hour == 14 ? "FAILED" : "PASS", "\"1,25\"");
        }
    }
    // One card the next morning at 08:00, so the night between has no card.
    record += Line(Hour(16, 8, 0), "Acme KVR480 00 00", "PASS", "\"1,25\"");
    // A second reader's single card, appended after the day-16 line, so the rows are not in time
    // order.
    record += Line(Hour(15, 10, 5), "Acme KVR480 00 01", "PASS", "\"1,30\"");
    return record;
}

// A line of `stations` stations of four readers each, the runner's layout on each: a record
// per reader in its folder. One reader of each station falls off during the day.
std::vector<std::pair<QString, QByteArray>> Line(int stations) {
    // Each reader gets cards every ten minutes from 06:00 to 13:50, which is 48 rows. Adding `r`
    // to the minute staggers the readers by one minute each.
    std::vector<std::pair<QString, QByteArray>> files;
    for (int s = 1; s <= stations; ++s) {
        for (int r = 0; r < 4; ++r) {
            const QByteArray reader = "Acme KVR480 00 0" + QByteArray::number(r);
            QByteArray record = kHeader;
            for (int hour = 6; hour < 14; ++hour) {
                for (int minute = 0; minute < 60; minute += 10) {
                    // The reader numbered s % 4 fails at minutes 0, 20 and 40 of hours 10 to 13,
                    // which is 12 failures. For example, station 1 loses reader 01 and station 4
                    // loses reader 00.
                    const bool fails = r == s % 4 && hour >= 10 && minute % 20 == 0;
                    record += Line(Hour(17, hour, minute + r), reader, fails ? "FAILED" : "PASS",
                                   "1.2" + QByteArray::number(r));
                }
            }
            // The station number is padded to two digits, giving a path such as
            // station-01/out/Acme KVR480 00 02/TestSession.csv.
            files.emplace_back(QStringLiteral("station-%1/out/%2/TestSession.csv")
                                   .arg(s, 2, 10, QLatin1Char('0'))
                                   .arg(QString::fromUtf8(reader)),
                               record);
        }
    }
    return files;
}

// The runner's JSON of `stations` stations of four readers, each in its station's folder.
std::vector<std::pair<QString, QByteArray>> JsonLine(int stations) {
    // One run.jsonl per station holds all four readers, with one card per hour from 06 to 09 at
    // minute r. The reader numbered s % 4 fails its cards at 08 and 09.
    std::vector<std::pair<QString, QByteArray>> files;
    for (int s = 1; s <= stations; ++s) {
        QByteArray json;
        for (int r = 0; r < 4; ++r) {
            for (int hour = 6; hour < 10; ++hour) {
                // The median command time is 200 + 10·s + r, so station 3 reader 2 gives 232 and
                // every reader has its own value.
                json += JsonCard(Hour(17, hour, r), "Acme KVR480 00 0" + QByteArray::number(r),
                                 !(r == s % 4 && hour > 7), 200 + 10 * s + r);
            }
        }
        files.emplace_back(QStringLiteral("station-%1/run.jsonl").arg(s, 2, 10, QLatin1Char('0')),
                           json);
    }
    return files;
}

// Records and JSON lines made at random from the fields a hand, a full disk or a foreign tool
// leaves in them: bad times, names of control characters, quotes and commas, numbers no
// bench measures, stray quotes, cut lines. The same seed makes the same pages.
class RandomInputs {
  public:
    // The same seed replays the same sequence of picks, and so the same files.
    explicit RandomInputs(unsigned seed) : random_(seed) {}

    // Makes one to three files. One in three is JSON lines, and one in four is cut at a random
    // length from 0 up to its full size. Each file sits in its own folder f0, f1 and so on, so two
    // files of the same name never collide.
    std::vector<std::pair<QString, QByteArray>> files() {
        std::vector<std::pair<QString, QByteArray>> made;
        const int count = pick(3) + 1;
        for (int f = 0; f < count; ++f) {
            const bool json = pick(3) == 0;
            QByteArray content = json ? jsonLines() : record();
            if (pick(4) == 0) content.truncate(pick(static_cast<int>(content.size()) + 1));
            made.emplace_back(
                QStringLiteral("f%1/%2").arg(f).arg(json ? "run.jsonl" : "TestSession.csv"),
                content);
        }
        return made;
    }

  private:
    // Uniform over 0 to n−1; n must be at least 1. Callers often use the result as a truth value,
    // so pick(2) is true half the time and pick(6) is true five times in six.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    // Picks one entry of a fixed array. N comes from the array's type, so adding choices needs no
    // count changed.
    template <std::size_t N>
    QByteArray one(const char* const (&choices)[N]) {
        return choices[pick(static_cast<int>(N))];
    }
    // Half the time one of the fixed kinds, otherwise 0 to 11 bytes drawn from the alphabet.
    QByteArray text() {
        static const char* const kinds[] = {"R",
                                            "",
                                            "</script><b>x",
                                            "a,\"b\"",
                                            "\xe2\x80\xae\xf0\x9f\x92\xb3",
                                            "Acme KVR480 00 00",
                                            "Acme KVR480 00 01"};
        if (pick(2) == 0) return one(kinds);
        QByteArray bytes;
        for (int i = pick(12); i > 0; --i) {
            static const char alphabet[] = "ab ,\"\r\n\x1b\x07\\<>&:/\xff\xc3\xa9";
            // `sizeof alphabet - 1` leaves out the array's terminating NUL.
            bytes += alphabet[pick(sizeof alphabet - 1)];
        }
        return bytes;
    }
    // Quotes as CSV does, doubling inner quotes, so a,"b" becomes "a,""b""". One time in ten the
    // value is left raw even when it holds a separator, which shifts or splits the row.
    QByteArray field(const QByteArray& value) {
        if (pick(10) == 0 || !(value.contains(',') || value.contains('"') || value.contains('\n') ||
                               value.contains('\r')))
            return value;
        return '"' + QByteArray(value).replace("\"", "\"\"") + '"';
    }
    // One time in four an odd time, otherwise a well-formed time on day 15, 16 or 17.
    QByteArray time() {
        static const char* const odd[] = {"1970-01-01T00:00:00+14:00",
                                          "9999-12-31T23:59:59-12:00",
                                          "2026-02-30T00:00:00Z",
                                          "",
                                          "yesterday",
                                          "2026-12-16T09:00:00.5+01:00"};
        if (pick(4) == 0) return one(odd);
        return Hour(15 + pick(3), pick(24), pick(60));
    }
    // Half the records use the eighteen-column layout, and each row is filled to match the header
    // chosen.
    QByteArray record() {
        static const char* const verdicts[] = {"PASS", "PASS", "FAILED", "SAVED", "MAYBE", ""};
        static const char* const seconds[] = {"0.5", "1,25",  "inf",    "-inf", "nan",
                                              "-1",  "1e308", "1e-320", "",     "0",
                                              "45",  "abc",   "0.0031"};
        static const char* const counts[] = {"41", "-1", "", "99999999999", "x", "0"};
        static const char* const atrs[] = {"3B 00", "", "zz", "3B 8F 80 01"};
        static const char* const files[] = {"", "TestResult_0001.log", "../../etc/passwd",
                                            "/nowhere/x.log", "a\nb"};
        static const char* const micros[] = {"100", "-5", "", "9223372036854775807", "x"};
        const bool current = pick(2) == 0;
        QByteArray content =
            current ? QByteArray(kHeader).replace("\r\n",
                                                  ",Verdict mode,Note,ATR well formed,Protocols,"
                                                  "Historical bytes,Command median us,Command 95th "
                                                  "percentile us,Command max us\r\n")
                    : kHeader;
        // 0 to 39 rows. Zero rows leaves a header-only file.
        for (int line = pick(40); line > 0; --line) {
            // The ten fields in header order; `counts` serves both the Commands column and the
            // responses column.
            QList<QByteArray> fields{
                time(),      field(text()), one(atrs),     one(verdicts), field(one(seconds)),
                one(counts), field(text()), field(text()), one(counts),   field(one(files))};
            // The eight extra columns of the longer header: verdict mode, note, ATR well formed,
            // protocols, empty historical bytes, and three command times.
            if (current) {
                fields << (pick(2) ? "strict" : "transport") << field(text()) << "yes"
                       << "T=1"
                       << "" << one(micros) << one(micros) << one(micros);
            }
            // One row in eight loses its last field.
            if (pick(8) == 0) fields.removeLast();
            // One row in six ends with a bare LF instead of CRLF.
            content += fields.join(',') + (pick(6) == 0 ? "\n" : "\r\n");
            // One row in ten is followed by a note line with an unclosed quote, like the
            // stray-quote page.
            if (pick(10) == 0) content += "note: \"" + text() + "\r\n";
        }
        return content;
    }
    // 0 to 29 lines; one in ten is raw text rather than JSON.
    QByteArray jsonLines() {
        QByteArray content;
        for (int line = pick(30); line > 0; --line) {
            if (pick(10) == 0) {
                content += text() + '\n';
                continue;
            }
            const QJsonValue none(QJsonValue::Null);
            // Seven values, so numbers[pick(7)] can reach each of them, including the string "inf"
            // and null.
            const QJsonValue numbers[] = {0.5, -1.0, 1e308, 0.0, 45.0, QStringLiteral("inf"), none};
            // The kind is the number 7 one time in eight, otherwise "card" five times in six and
            // "summary" once.
            QJsonObject card{
                {"kind", pick(8) == 0 ? QJsonValue(7) : QJsonValue(pick(6) ? "card" : "summary")},
                {"card", pick(5) ? QJsonValue(1) : none},
                {"time", QString::fromUtf8(time())},
                {"reader", pick(8) ? QJsonValue(QString::fromUtf8(text())) : QJsonValue(3)},
                {"atr", "3B 00"},
                {"verdict", pick(5) ? (pick(3) ? "PASS" : "FAILED") : "SAVED"},
                {"seconds", numbers[pick(7)]},
                {"commands", numbers[pick(7)]},
                {"firstFailure", QString::fromUtf8(text())},
                {"resultFile", pick(2) ? QString() : QStringLiteral("r/TestResult_0001.log")},
                {"commandMicros",
                 pick(3)
                     ? QJsonValue(QJsonObject{{"median", numbers[pick(7)]}, {"p95", 2}, {"max", 3}})
                     : none},
            };
            // secondsText is present only one time in three.
            if (pick(3) == 0) card.insert("secondsText", QString::fromUtf8(text()));
            // Compact JSON escapes any newline in the text fields, so each card stays on one line.
            content += QJsonDocument(card).toJson(QJsonDocument::Compact) + '\n';
        }
        return content;
    }

    std::mt19937 random_;
};

// A fixed seed, reported in the trace of every random page so a failure can be rebuilt.
constexpr unsigned kRandomSeed = 20261218;
// Also counted in the size check of EveryInputGivesAPageWithoutAScriptError, so both stay in step.
constexpr int kRandomPages = 16;

std::map<QString, Page> ReportPages::Pages() {
    // A sound PASS card, appended so most odd pages still hold one readable card.
    const QByteArray good = Line(Hour(16, 9, 0), "R", "PASS", "0.5");
    std::map<QString, Page> all;
    // Indexing the map creates the named entry, so each name must be added only once or its files
    // are replaced.
    const auto add = [&](const char* name, std::vector<std::pair<QString, QByteArray>> files) {
        all[QString::fromLatin1(name)].files = std::move(files);
    };
    add("inf-seconds", {{"a.csv", kHeader + Line(Hour(16, 9, 1), "R", "PASS", "inf") + good}});
    add("nan-and-negative", {{"a.csv", kHeader + Line(Hour(16, 9, 1), "R", "PASS", "nan") +
                                           Line(Hour(16, 9, 2), "R", "PASS", "-1") +
                                           Line(Hour(16, 9, 3), "R", "FAILED", "1e999") + good}});
    add("huge-and-tiny", {{"a.csv", kHeader + Line(Hour(16, 9, 1), "R", "PASS", "1e9") +
                                        Line(Hour(16, 9, 2), "R", "PASS", "1e-300") +
                                        Line(Hour(16, 9, 3), "R", "PASS", "0") + good}});
    // A note line with an unclosed quote sits between good rows.
    add("stray-quote", {{"a.csv", kHeader + good + "note: \"sticky\r\n" + good + good}});
    add("empty-file", {{"a.csv", ""}});
    add("foreign-file", {{"a.csv", "When,Who\r\n1,2\r\n"}});
    // Two readers, R and S. Only the first has empty seconds, and no card passes.
    add("failed-only", {{"a.csv", kHeader + Line(Hour(16, 9, 1), "R", "FAILED", "") +
                                      Line(Hour(16, 9, 2), "S", "FAILED", "0.1")}});
    add("pass-without-seconds", {{"a.csv", kHeader + Line(Hour(16, 9, 1), "R", "PASS", "")}});
    // Each reader name is written already quoted, because Line adds no quoting; the last is the
    // CSV form of a,"b".
    add("names",
        {{"a.csv",
          kHeader +
              Line(Hour(16, 9, 1), "\"</script><img src=x onerror=alert(1)>\"", "FAILED", "0.5") +
              Line(Hour(16, 9, 2), "\"\xe2\x80\xae\x1b]0;t\x07 \xf0\x9f\x92\xb3\"", "PASS", "0.5") +
              Line(Hour(16, 9, 3), "", "PASS", "0.5") +
              Line(Hour(16, 9, 4), "\"a,\"\"b\"\"\"", "FAILED", "0.5")}});
    // Two times at the far ends of the offsets, plus one ordinary time.
    add("far-apart",
        {{"a.csv", kHeader + Line("1970-01-01T00:00:00+14:00", "R", "PASS", "0.5") +
                       Line("9999-12-31T23:59:59-12:00", "R", "FAILED", "0.5") + good}});
    // A number for the reader, an array for the ATR, a line whose kind is 7, and a negative
    // median. These are followed by one well-formed card.
    add("json-odd", {{"run.jsonl", "{\"kind\":\"card\",\"card\":1,\"time\":\"" + Hour(16, 9, 0) +
                                       "\",\"reader\":7,\"atr\":[],\"verdict\":\"PASS\","
                                       "\"seconds\":1e308,\"commands\":-5}\n{\"kind\":7}\n"
                                       "{\"kind\":\"card\",\"card\":2,\"time\":\"" +
                                       Hour(16, 9, 1) +
                                       "\",\"reader\":\"J\",\"verdict\":\"PASS\",\"seconds\":0.2,"
                                       "\"commandMicros\":{\"median\":-1,\"p95\":2,\"max\":3}}\n" +
                                       JsonCard(Hour(16, 9, 2), "J", true, 9007199)}});
    add("lunch-and-night", {{"a.csv", LunchAndNight()}});
    // Six stations of four readers: 24 readers.
    add("line-of-24", Line(6));
    add("line-of-64", Line(16));
    add("json-line-of-64", JsonLine(16));
    RandomInputs random(kRandomSeed);
    // The numbers are padded to two digits, so the map sorts random-00 to random-15 in order.
    for (int n = 0; n < kRandomPages; ++n) {
        all[QStringLiteral("random-%1").arg(n, 2, 10, QLatin1Char('0'))].files = random.files();
    }
    return all;
}

// Whatever the input, the page's script runs through: no console line, and every chart
// either drawn or replaced by the reason it has nothing to draw.
void ReportPages::EveryInputGivesAPageWithoutAScriptError() {
    // For each named page: the expected exit status, then the texts of the page's p.empty
    // paragraphs in the order they appear in the page.
    const std::map<QString, std::pair<int, QStringList>> expected = {
        // status, the reasons in place of charts
        {"inf-seconds",
         {1,
          {"No command times: records of the original ten columns do not hold them.",
           "No card failed.", "No card failed."}}},
        {"nan-and-negative",
         {1,
          {"No command times: records of the original ten columns do not hold them.",
           "No card failed.", "No card failed."}}},
        {"huge-and-tiny",
         {0,
          {"No command times: records of the original ten columns do not hold them.",
           "No card failed.", "No card failed."}}},
        {"stray-quote",
         {1,
          {"No command times: records of the original ten columns do not hold them.",
           "No card failed.", "No card failed."}}},
        {"empty-file",
         {2,
          {"No cards read.", "No cards read.", "No cards read.", "No cards read.",
           "No cards read."}}},
        {"foreign-file",
         {2,
          {"No cards read.", "No cards read.", "No cards read.", "No cards read.",
           "No cards read."}}},
        {"failed-only",
         {0,
          {"No card passed.",
           "No command times: records of the original ten columns do not hold them."}}},
        {"pass-without-seconds",
         {0,
          {"No PASS card has its test seconds.",
           "No command times: records of the original ten columns do not hold them.",
           "No card failed.", "No card failed."}}},
        {"names", {0, {"No command times: records of the original ten columns do not hold them."}}},
        {"far-apart",
         {0, {"No command times: records of the original ten columns do not hold them."}}},
        {"json-odd", {1, {"No card failed.", "No card failed."}}},
        {"lunch-and-night",
         {0, {"No command times: records of the original ten columns do not hold them."}}},
        {"line-of-24",
         {0, {"No command times: records of the original ten columns do not hold them."}}},
        {"line-of-64",
         {0, {"No command times: records of the original ten columns do not hold them."}}},
        {"json-line-of-64", {0, {}}},
    };
    // Counts only. A page added to Pages() without an entry here fails this check, and expected.at
    // below would throw.
    ASSERT_EQ(expected.size() + kRandomPages, pages->size());
    for (const auto& [name, page] : *pages) {
        SCOPED_TRACE(name.toStdString());
        const bool random = name.startsWith(QStringLiteral("random-"));
        // Random pages get looser checks: a status from 0 to 2, no console line, and every chart
        // either drawn or replaced by a reason.
        if (random) {
            SCOPED_TRACE(
                QStringLiteral("made at random with seed %1").arg(kRandomSeed).toStdString());
            EXPECT_TRUE(page.status >= 0 && page.status <= 2) << page.err.toStdString();
            EXPECT_TRUE(page.console.isEmpty()) << page.console.join(u'\n').toStdString();
            ASSERT_FALSE(page.seen.isEmpty()) << "the page was not read";
            // `rendered` is the page's own count from data-charts-rendered, compared with the
            // charts Chart.js holds.
            EXPECT_EQ(page.seen.value("rendered").toInt(),
                      page.seen.value("charts").toArray().size());
            // There are five places for charts, each filled by a chart or a reason, so the sum is
            // at least 5.
            EXPECT_GE(page.seen.value("charts").toArray().size() +
                          page.seen.value("empty").toArray().size(),
                      5);
            continue;
        }
        const auto& [status, empty] = expected.at(name);
        EXPECT_EQ(page.status, status) << page.err.toStdString();
        EXPECT_TRUE(page.console.isEmpty()) << page.console.join(u'\n').toStdString();
        ASSERT_FALSE(page.seen.isEmpty()) << "the page was not read";
        QStringList shown;
        for (const auto& text : page.seen.value("empty").toArray()) shown << text.toString();
        // The lists are joined before comparing, so a failure shows both whole lists; order
        // matters.
        EXPECT_EQ(shown.join(u'\n').toStdString(), empty.join(u'\n').toStdString());
        const QJsonArray charts = page.seen.value("charts").toArray();
        EXPECT_EQ(page.seen.value("rendered").toInt(), charts.size());
        EXPECT_GE(charts.size() + empty.size(), 5);
        for (const auto& c : charts) {
            const QJsonObject o = c.toObject();
            EXPECT_GT(o.value("width").toInt(), 0) << o.value("id").toString().toStdString();
            EXPECT_GT(o.value("height").toInt(), 0) << o.value("id").toString().toStdString();
            // Card counts have whole ticks, however few the cards.
            for (const auto& tick : o.value("countTicks").toArray())
                EXPECT_EQ(tick.toDouble(), std::floor(tick.toDouble()))
                    << o.value("id").toString().toStdString();
        }
    }
}

// An hour without a card breaks the reader's line: the lunch hour and the night are gaps,
// not a slope from the last card before to the first card after.
void ReportPages::YieldLinesBreakWhereNoCardWasTested() {
    // The yield chart of the page with one lunch gap and one night gap.
    const QJsonObject yield = chart(page("lunch-and-night"), "chart-yield");
    ASSERT_FALSE(yield.isEmpty());
    const QJsonArray segments = yield.value("segments").toArray();
    // One dataset per reader: 00 and 01.
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0].toInt(), 3);  // 09-11, 13-14, the next morning's 08
    // Reader 01 has a single card, so a single segment.
    EXPECT_EQ(segments[1].toInt(), 1);
}

// Seconds are of PASS cards, and the chart says so.
void ReportPages::TheSecondsChartSaysItCountsPassCards() {
    // `title` is the h2 of the section holding the canvas.
    const QJsonObject seconds = chart(page("lunch-and-night"), "chart-seconds");
    EXPECT_TRUE(seconds.value("title").toString().contains("PASS cards only"));
    // The 1e9-second card of huge-and-tiny is expected to fall in a last bucket whose label starts
    // with "≥ ".
    const QJsonObject tiny = chart(page("huge-and-tiny"), "chart-seconds");
    EXPECT_TRUE(tiny.value("labels").toArray().last().toString().startsWith("≥ "));
}

// 24 and 64 readers: a panel of its own for each station, at most eight readers to a
// chart, each in a colour of its own, and legends that leave the chart its room.
void ReportPages::ALineOfManyReadersGivesChartsThatNameEachReader() {
    // Pairs each line page with its number of stations, which is also its expected number of
    // panels.
    for (const auto& [name, stations] :
         {std::pair{"line-of-24", 6}, {"line-of-64", 16}, {"json-line-of-64", 16}}) {
        SCOPED_TRACE(name);
        const Page& line = page(QString::fromLatin1(name));
        int panels = 0;
        for (const auto& c : line.seen.value("charts").toArray()) {
            const QJsonObject o = c.toObject();
            SCOPED_TRACE(o.value("id").toString().toStdString());
            // A per-station chart holds four sets, one per reader, and sits under a panel heading
            // that starts with "station-".
            if (o.value("id").toString().startsWith("chart-yield-")) {
                ++panels;
                EXPECT_TRUE(o.value("panel").toString().startsWith("station-"));
                EXPECT_EQ(o.value("sets").toInt(), 4);
            }
            EXPECT_LE(o.value("legend").toInt(), 8);
            // Every dataset has a background colour no other dataset of that chart uses.
            EXPECT_EQ(o.value("colours").toInt(), o.value("sets").toInt());
            // The legend is kept under a third of the chart's height.
            EXPECT_LT(o.value("legendHeight").toInt(), o.value("height").toInt() / 3);
        }
        EXPECT_EQ(panels, stations);
        EXPECT_TRUE(chart(line, "chart-yield").isEmpty()) << "one chart of all readers";
    }
}

// One test runs the four checks in turn, so a single Chromium start serves them all. An ASSERT
// that fails inside a check returns only from that check, and the later checks still run.
TEST_F(ReportPages, OpenInChromium) {
    {
        SCOPED_TRACE("every input gives a page without a script error");
        EveryInputGivesAPageWithoutAScriptError();
    }
    {
        SCOPED_TRACE("yield lines break where no card was tested");
        YieldLinesBreakWhereNoCardWasTested();
    }
    {
        SCOPED_TRACE("the seconds chart says it counts PASS cards");
        TheSecondsChartSaysItCountsPassCards();
    }
    {
        SCOPED_TRACE("a line of many readers gives charts that name each reader");
        ALineOfManyReadersGivesChartsThatNameEachReader();
    }
}

}  // namespace
}  // namespace qel::report_test
