// What qel-bench-report makes of any bytes as its inputs: up to three of them (split at the
// byte 0x1E), each read as a session record or the runner's JSON lines, summed up into
// the page's figures. The page's script can draw only what is there and finite: every number
// of the figures is finite, the counts agree with each other, the seconds' bins rise, and
// the figures as the page holds them read back and hold no '<'.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdint>

#include "FuzzInput.h"
#include "Inputs.h"
#include "Page.h"
#include "Summary.h"

namespace {

void CheckFinite(const QJsonValue& value) {
    QEL_FUZZ_FAIL_IF(value.isDouble() && !std::isfinite(value.toDouble()));
    if (value.isArray()) {
        for (const auto& item : value.toArray()) CheckFinite(item);
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) CheckFinite(it.value());
    }
}

int Sum(const QJsonArray& rows, const char* key) {
    int sum = 0;
    for (const auto& row : rows) sum += row.toObject().value(QLatin1String(key)).toInt();
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::vector<qel::report::InputText> texts;
    for (const QByteArray& part : bytes.split('\x1e')) {
        if (texts.size() == 3) break;
        texts.push_back({QStringLiteral("input %1").arg(texts.size() + 1), part});
    }
    const qel::report::Inputs inputs =
        qel::report::ReadInputs({}, QStringLiteral("/nonexistent/report"), texts);
    const QJsonObject figures = qel::report::Summarize(inputs);
    CheckFinite(figures);

    const QJsonObject total = figures.value(QStringLiteral("total")).toObject();
    const int cards = total.value(QStringLiteral("cards")).toInt();
    const QJsonArray readers = figures.value(QStringLiteral("readers")).toArray();
    QEL_FUZZ_FAIL_IF(cards != static_cast<int>(inputs.cards.size()));
    QEL_FUZZ_FAIL_IF(Sum(readers, "cards") != cards ||
                     Sum(readers, "failed") != total.value("failed").toInt());
    QEL_FUZZ_FAIL_IF(figures.value(QStringLiteral("failed")).toArray().size() !=
                     total.value("failed").toInt());

    const QJsonObject seconds = figures.value(QStringLiteral("seconds")).toObject();
    const QJsonArray edges = seconds.value(QStringLiteral("edges")).toArray();
    for (qsizetype i = 1; i < edges.size(); ++i) {
        QEL_FUZZ_FAIL_IF(!(edges[i].toDouble() > edges[i - 1].toDouble()));
    }
    const qsizetype bins =
        edges.isEmpty()
            ? 0
            : edges.size() - 1 + (seconds.value(QStringLiteral("over")).isNull() ? 0 : 1);
    int binned = 0;
    for (const auto& row : seconds.value(QStringLiteral("readers")).toArray()) {
        const QJsonArray counts = row.toObject().value(QStringLiteral("counts")).toArray();
        QEL_FUZZ_FAIL_IF(counts.size() != bins);
        for (const auto& n : counts) binned += n.toInt();
    }
    QEL_FUZZ_FAIL_IF(binned != seconds.value(QStringLiteral("cards")).toInt());

    const QByteArray safe = qel::report::ScriptSafeJson(figures);
    QEL_FUZZ_FAIL_IF(safe.contains('<'));
    QJsonParseError error{};
    const QJsonDocument back = QJsonDocument::fromJson(safe, &error);
    QEL_FUZZ_FAIL_IF(error.error != QJsonParseError::NoError ||
                     back.object().size() != figures.size());
    return 0;
}
