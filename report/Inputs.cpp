#include "Inputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

#include "CardReport.h"
#include "results/SessionRecordReader.h"

namespace qel::report {

QString InputProblem::text() const {
    return line > 0 ? QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(words)
                    : QStringLiteral("%1: %2").arg(path, words);
}

namespace {

struct FileCards {
    std::vector<std::pair<qsizetype, CardOutcome>> cards;
    std::vector<std::pair<qsizetype, QString>> problems;
    QString kind;
    bool usable = false;
};

FileCards ReadRecord(const QByteArray& content) {
    FileCards read;
    RecordReading reading = ReadSessionRecord(content);
    read.usable = reading.headerKnown;
    read.kind = !reading.headerKnown ? QStringLiteral("not a session record")
                : reading.columns == RecordColumns::Original
                    ? QStringLiteral("session record, original columns")
                    : QStringLiteral("session record");
    for (auto& card : reading.cards) read.cards.emplace_back(card.line, std::move(card.card));
    for (auto& problem : reading.problems) read.problems.emplace_back(problem.line, problem.words);
    return read;
}

// The runner's --json output: card objects, a summary and whatever else it may print; only
// the cards count here, and a line that is no JSON object at all is a problem.
FileCards ReadJsonLines(const QByteArray& content) {
    FileCards read;
    read.kind = QStringLiteral("JSON lines");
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
            read.problems.emplace_back(number, QStringLiteral("not a JSON object"));
            continue;
        }
        read.usable = true;  // a file of the runner's, whatever its lines hold
        const QJsonObject object = document.object();
        const QJsonValue kind = object.value(QStringLiteral("kind"));
        // The summary and its kin; a runner of before the kinds printed bare card objects.
        if (kind.isString() && kind != QStringLiteral("card")) continue;
        auto card = CardFromJsonObject(object);
        if (!card) {
            read.problems.emplace_back(number, QStringLiteral("not a card that reads"));
            continue;
        }
        read.cards.emplace_back(number, std::move(card->card));
    }
    return read;
}

QString CardKey(const CardOutcome& card) {
    return QString::number(card.finishedAt.toMSecsSinceEpoch()) + u'\n' + card.reader + u'\n' +
           AtrText(card.atr) + u'\n' + VerdictText(card.verdict) + u'\n' +
           QString::number(card.commandsSent) + u'\n' + card.firstFailure;
}

}  // namespace

Inputs ReadInputs(const std::vector<QString>& paths, const QString& reportFolder,
                  const std::vector<InputText>& texts) {
    Inputs inputs;
    const QDir report(reportFolder);
    // How often each card was seen in the inputs read so far, at most in one of them.
    QHash<QString, int> seen;
    const auto take = [&](InputFile file, const QByteArray& content, const QDir& beside) {
        const int index = static_cast<int>(inputs.files.size());
        qsizetype first = 0;
        while (first < content.size() && QChar::isSpace(uchar(content[first]))) ++first;
        FileCards read = first < content.size() && content[first] == '{' ? ReadJsonLines(content)
                                                                         : ReadRecord(content);
        file.kind = read.kind;
        file.usable = read.usable;
        file.skipped = static_cast<int>(read.problems.size());
        for (const auto& [line, words] : read.problems)
            inputs.problems.push_back({file.path, line, words});
        QHash<QString, int> here;
        for (auto& [line, card] : read.cards) {
            const QString key = CardKey(card);
            if (++here[key] <= seen.value(key)) {
                ++inputs.duplicates;
                continue;
            }
            InputCard input{std::move(card), index, line, {}};
            if (!input.card.resultFile.isEmpty()) {
                input.resultLink = report.relativeFilePath(
                    QDir::cleanPath(beside.absoluteFilePath(input.card.resultFile)));
            }
            inputs.cards.push_back(std::move(input));
            ++file.cards;
        }
        for (auto it = here.cbegin(); it != here.cend(); ++it) {
            seen[it.key()] = std::max(seen.value(it.key()), it.value());
        }
        inputs.files.push_back(file);
    };
    for (const QString& path : paths) {
        InputFile file{path, {}, 0, 0, false};
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            file.kind = QStringLiteral("not read");
            inputs.problems.push_back({path, 0, f.errorString()});
            inputs.files.push_back(file);
            continue;
        }
        // A relative result file lies beside the file that names it.
        take(file, f.readAll(), QFileInfo(path).absoluteDir());
    }
    for (const InputText& text : texts) {
        take(InputFile{text.name, {}, 0, 0, false}, text.content, report);
    }
    return inputs;
}

}  // namespace qel::report
