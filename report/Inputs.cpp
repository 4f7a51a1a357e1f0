#include "Inputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>

#include "results/CardJson.h"
#include "results/ReaderFolder.h"
#include "results/SessionRecordReader.h"

namespace qel::report {

QString InputProblem::text() const {
    return line > 0 ? QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(words)
                    : QStringLiteral("%1: %2").arg(path, words);
}

namespace {

const QString kDatabase = QStringLiteral("database\n");

struct LineProblem {
    qsizetype line = 0;
    QString words;
    qsizetype lines = 1;  // passed over for it
};

struct ReadCard {
    qsizetype line = 0;
    CardOutcome card;
    QString station;       // an absolute folder, or "database\n" and the database's station
    QString stationLabel;  // the database's station; a folder's is made once all are known
    QString resultPath;
    QString resultLink;
    bool counted = true;  // false: a record holds the same card
};

struct FileCards {
    std::vector<ReadCard> cards;
    std::vector<LineProblem> problems;
    QString kind;
    bool usable = false;
    bool json = false;
    bool timed = true;
};

FileCards ReadRecord(const QByteArray& content) {
    FileCards read;
    RecordReading reading = ReadSessionRecord(content);
    read.usable = reading.headerKnown;
    read.timed = reading.columns != RecordColumns::Original;
    read.kind = !reading.headerKnown ? QStringLiteral("not a session record")
                : reading.columns == RecordColumns::Original
                    ? QStringLiteral("session record, original columns")
                    : QStringLiteral("session record");
    for (auto& card : reading.cards)
        read.cards.push_back({card.line, std::move(card.card), {}, {}, {}, {}, true});
    for (auto& problem : reading.problems)
        read.problems.push_back({problem.line, problem.words, problem.lines});
    return read;
}

// The runner's --json output: card objects, a summary and whatever else it may print; only
// the cards count here, and a line that is no JSON object at all is a problem.
FileCards ReadJsonLines(const QByteArray& content) {
    FileCards read;
    read.kind = QStringLiteral("JSON lines");
    read.json = true;
    qsizetype number = 0;
    for (qsizetype start = 0; start < content.size();) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0) end = content.size();
        const QByteArray line = content.mid(start, end - start).trimmed();
        start = end + 1;
        ++number;
        if (line.isEmpty()) continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            read.problems.push_back({number, QStringLiteral("not a JSON object")});
            continue;
        }
        read.usable = true;  // a file of the runner's, whatever its lines hold
        const QJsonObject object = document.object();
        if (!IsCardObject(object)) continue;
        auto card = CardFromJsonObject(object);
        if (!card) {
            read.problems.push_back({number, QStringLiteral("not a card that reads")});
            continue;
        }
        const QString seconds = JsonCardSecondsProblem(object, card->card);
        if (!seconds.isEmpty()) {
            read.problems.push_back({number, seconds});
            continue;
        }
        read.cards.push_back({number, std::move(card->card), {}, {}, {}, {}, true});
    }
    return read;
}

// What no bench can have measured: a browser's page would not draw it either.
constexpr double kMostSeconds = 1e9;  // some thirty years

QString CardProblem(const CardOutcome& card) {
    if (!card.secondsText.isEmpty() &&
        (!std::isfinite(card.seconds) || card.seconds < 0.0 || card.seconds > kMostSeconds)) {
        return QStringLiteral("bad seconds \"%1\"").arg(card.secondsText);
    }
    if (card.commandsSent < 0)
        return QStringLiteral("bad command count \"%1\"").arg(card.commandsSent);
    if (card.commandTimes &&
        (card.commandTimes->medianMicros < 0 || card.commandTimes->p95Micros < 0 ||
         card.commandTimes->maxMicros < 0)) {
        return QStringLiteral("negative command times");
    }
    return {};
}

// What a card of the runner's JSON and a record's line of the same card both hold.
QString CardKey(const CardOutcome& card) {
    return QString::number(card.finishedAt.toMSecsSinceEpoch()) + u'\n' + card.reader + u'\n' +
           AtrText(card.atr) + u'\n' + VerdictText(card.verdict) + u'\n' +
           QString::number(card.commandsSent) + u'\n' + card.firstFailure;
}

// How surely a record's card is the JSON's card of the same key: 0 not at all, then the
// more, the surer. The JSON names the result file from the run's output folder; the record
// from its own folder, which is that folder or the reader's folder in it.
int Agreement(const ReadCard& json, const QString& jsonFolder, const ReadCard& record) {
    const QString& named = json.card.resultFile;
    if (named.isEmpty() || record.resultPath.isEmpty())
        return named.isEmpty() && record.resultPath.isEmpty() ? 1 : 0;
    if (QDir::cleanPath(QDir(jsonFolder).absoluteFilePath(named)) == record.resultPath) return 3;
    if (!record.resultPath.endsWith(u'/' + QDir::cleanPath(named))) return 0;
    return record.station == json.station ? 2 : 1;
}

// The station of a file's cards: its folder, or for a record in the runner's folder of the
// card's reader, the run's output folder.
class Placing {
  public:
    Placing(const QString& path, bool json)
        : folder_(QFileInfo(path).absolutePath()),
          name_(json ? QString() : QFileInfo(path).absoluteDir().dirName()),
          parent_(QDir::cleanPath(folder_ + QStringLiteral("/.."))) {}
    const QString& station(const QString& reader) const {
        return !name_.isEmpty() && name_ == ReaderFolderName(reader) ? parent_ : folder_;
    }

  private:
    QString folder_;
    QString name_;  // empty for the runner's JSON, which lies where the run's folder is
    QString parent_;
};

// Folders as the page names them: by as few of their last names as tell them all apart, so
// that /data/line/station-1/out and /data/line/station-2/out read as station-1/out and
// station-2/out.
QHash<QString, QString> FolderLabels(const QSet<QString>& folders) {
    QHash<QString, QString> labels;
    for (qsizetype last = 1;; ++last) {
        labels.clear();
        QSet<QString> distinct;
        bool whole = true;
        for (const QString& folder : folders) {
            const QStringList parts = folder.split(u'/', Qt::SkipEmptyParts);
            whole = whole && parts.size() <= last;
            const QString label = parts.mid(std::max<qsizetype>(0, parts.size() - last)).join(u'/');
            labels.insert(folder, label.isEmpty() ? folder : label);
            distinct.insert(labels.value(folder));
        }
        if (distinct.size() == folders.size() || whole) return labels;
    }
}

}  // namespace

Inputs ReadInputs(const std::vector<QString>& paths, const QString& reportFolder,
                  const std::vector<InputText>& texts) {
    Inputs inputs;
    const QDir report(reportFolder);
    std::vector<FileCards> read;
    const auto take = [&](InputFile file, const QByteArray& content) -> FileCards& {
        qsizetype first = 0;
        while (first < content.size() && QChar::isSpace(uchar(content[first]))) ++first;
        FileCards cards = first < content.size() && content[first] == '{' ? ReadJsonLines(content)
                                                                          : ReadRecord(content);
        std::erase_if(cards.cards, [&](const ReadCard& card) {
            const QString words = CardProblem(card.card);
            if (!words.isEmpty()) cards.problems.push_back({card.line, words});
            return !words.isEmpty();
        });
        std::stable_sort(cards.problems.begin(), cards.problems.end(),
                         [](const auto& a, const auto& b) { return a.line < b.line; });
        file.kind = cards.kind;
        file.usable = cards.usable;
        file.timed = cards.timed;
        file.cards = static_cast<int>(cards.cards.size());
        for (const LineProblem& problem : cards.problems) {
            file.skipped += static_cast<int>(problem.lines);
            inputs.problems.push_back({file.path, problem.line, problem.words});
        }
        inputs.files.push_back(file);
        read.push_back(std::move(cards));
        return read.back();
    };
    QSet<QString> named;
    for (const QString& path : paths) {
        InputFile file{path, {}, 0, 0, 0, false, true};
        QFile f(path);
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty() && named.contains(canonical)) {
            file.kind = QStringLiteral("named before, read once");
            inputs.files.push_back(file);
            read.emplace_back();
            continue;
        }
        named.insert(canonical);
        if (!f.open(QIODevice::ReadOnly)) {
            file.kind = QStringLiteral("not read");
            inputs.problems.push_back({path, 0, f.errorString()});
            inputs.files.push_back(file);
            read.emplace_back();
            continue;
        }
        FileCards& cards = take(file, f.readAll());
        // A relative result file lies beside the file that names it: the record's or, for
        // the runner's JSON, the run's output folder, which the JSON is mostly kept in.
        const QDir beside = QFileInfo(path).absoluteDir();
        const Placing placing(path, cards.json);
        for (ReadCard& card : cards.cards) {
            card.station = placing.station(card.card.reader);
            if (card.card.resultFile.isEmpty()) continue;
            const QString whole = QDir::cleanPath(beside.absoluteFilePath(card.card.resultFile));
            if (cards.json && !QFileInfo::exists(whole)) continue;
            card.resultPath = whole;
            card.resultLink = report.relativeFilePath(whole);
        }
    }
    for (const InputText& text : texts) {
        FileCards& cards = take(InputFile{text.name, {}, 0, 0, 0, false, true}, text.content);
        for (ReadCard& card : cards.cards) {
            const qsizetype colon = card.card.reader.indexOf(QStringLiteral(": "));
            card.stationLabel = colon < 0 ? QString() : card.card.reader.left(colon);
            card.station = kDatabase + card.stationLabel;
            if (card.card.resultFile.isEmpty()) continue;
            card.resultPath = QDir::cleanPath(report.absoluteFilePath(card.card.resultFile));
            card.resultLink = report.relativeFilePath(card.resultPath);
        }
    }

    // Each card of the runner's JSON that a record holds too, the surest match first.
    QMultiHash<QString, ReadCard*> recorded;
    for (FileCards& file : read) {
        if (file.json) continue;
        for (ReadCard& card : file.cards) recorded.insert(CardKey(card.card), &card);
    }
    QSet<const ReadCard*> claimed;
    for (std::size_t f = 0; f < read.size(); ++f) {
        if (!read[f].json) continue;
        const QString folder = QFileInfo(inputs.files[f].path).absolutePath();
        for (ReadCard& card : read[f].cards) {
            ReadCard* best = nullptr;
            int bestScore = 0;
            const QString key = CardKey(card.card);
            for (auto it = recorded.constFind(key); it != recorded.cend() && it.key() == key;
                 ++it) {
                const int score = claimed.contains(*it) ? 0 : Agreement(card, folder, **it);
                if (score > bestScore) {
                    best = *it;
                    bestScore = score;
                }
            }
            if (best == nullptr) continue;
            claimed.insert(best);
            card.counted = false;
            ++inputs.files[f].elsewhere;
            ++inputs.duplicates;
        }
    }

    // A reader's name stands alone unless readers of that name were tested at two stations.
    QHash<QString, QSet<QString>> stations;
    QSet<QString> folders;
    for (const FileCards& file : read) {
        for (const ReadCard& card : file.cards) {
            if (!card.counted) continue;
            stations[card.card.reader].insert(card.station);
            if (card.stationLabel.isEmpty() && !card.station.startsWith(kDatabase))
                folders.insert(card.station);
        }
    }
    const QHash<QString, QString> labels = FolderLabels(folders);
    for (FileCards& file : read) {
        for (ReadCard& card : file.cards) {
            if (labels.contains(card.station)) card.stationLabel = labels.value(card.station);
        }
    }
    for (std::size_t f = 0; f < read.size(); ++f) {
        for (ReadCard& card : read[f].cards) {
            if (!card.counted) continue;
            if (stations.value(card.card.reader).size() > 1)
                card.card.reader = card.stationLabel + QStringLiteral(": ") + card.card.reader;
            inputs.cards.push_back({std::move(card.card), static_cast<int>(f), card.line,
                                    card.stationLabel, card.resultLink, card.resultPath});
        }
    }
    return inputs;
}

}  // namespace qel::report
