// The utility's text handling: the operator's integers, the general number format, the
// hex dump of commands and responses, and the choice of a free result file name.
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzInput.h"
#include "commands/ApduExchange.h"
#include "control/Conversions.h"
#include "control/OperatorError.h"
#include "results/ResultFiles.h"

namespace {

using qel::fuzz::FuzzInput;

// From here on, fifteen significant digits round a double past the largest one.
constexpr double kLargestFifteenDigitDouble = 1.797693134862315e308;

QString Text(FuzzInput& in, std::size_t maxBytes) {
    const auto bytes = in.bytes(in.upTo(maxBytes));
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(bytes.size()));
}

void Integers(FuzzInput& in) {
    const QString text = Text(in, 24);
    const auto parsed = qel::ParseInteger(text);
    bool thrown = false;
    try {
        QEL_FUZZ_FAIL_IF(qel::BoxNumber(qel::NumberBox::CountDown, text) != parsed.value_or(0));
    } catch (const qel::BadNumber&) {
        thrown = true;
    }
    QEL_FUZZ_FAIL_IF(thrown == parsed.has_value());
}

void Numbers(FuzzInput& in) {
    const uint64_t bits = (uint64_t{in.word()} << 32) | in.word();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    // The locale the operator's machine has: its decimal separator may be a comma.
    const QLocale locale;
    const QString text = qel::FormatGeneral(value, locale);
    if (!std::isfinite(value)) return;
    // Fifteen significant digits come back as the same number to that precision.
    bool ok = false;
    const double back = locale.toDouble(text, &ok);
    // Except the largest doubles: fifteen digits round them up past the largest double
    // (1.79769313486232E308), a right text that overflows when it is read.
    if (!ok && std::fabs(value) >= kLargestFifteenDigitDouble) return;
    QEL_FUZZ_FAIL_IF(!ok);
    QEL_FUZZ_FAIL_IF(std::fabs(back - value) > std::fabs(value) * 1e-14);
}

void HexDump(FuzzInput& in) {
    const std::size_t count = in.upTo(400);
    const auto bytes = in.bytes(count);
    const std::size_t shown = count < 288 ? count : 288;
    // Exactly the room the dump needs: three characters a byte, a line feed, the zero.
    const std::size_t room = shown * 3 + (shown > 256 ? 1 : 0) + 1;
    auto out = std::make_unique<char[]>(room);
    const bool mask = in.byte() & 1;
    const std::size_t written = qel::AppendHexDump(
        out.get(), bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(count), mask);
    QEL_FUZZ_FAIL_IF(written + 1 != room || std::strlen(out.get()) != written);
    QEL_FUZZ_FAIL_IF(mask && shown > 5 && std::strstr(out.get(), "** ") == nullptr);
}

void ResultName(FuzzInput& in) {
    static QTemporaryDir folder;
    if (!folder.isValid()) return;
    const QDir dir(folder.path());
    for (const QString& old : dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile::remove(dir.filePath(old));
        QDir(dir.filePath(old)).removeRecursively();
    }
    // Some candidates taken by files, some by folders, then any name in that folder.
    for (std::size_t n = in.upTo(6); n > 0; --n) {
        const QString name = qel::CandidateResultName(static_cast<int>(in.upTo(5)));
        if (in.byte() & 1) {
            dir.mkdir(name);
        } else {
            QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
        }
    }
    QString name = Text(in, 40).remove(u'/').remove(QChar(0));
    if (in.byte() & 1) name = qel::CandidateResultName(static_cast<int>(in.upTo(5)));
    const QString path = dir.filePath(name);
    const auto chosen = qel::FreeResultFileName(path);
    QEL_FUZZ_FAIL_IF(!chosen);
    // Never a name held by anything already: a save must not overwrite or follow it.
    QEL_FUZZ_FAIL_IF(qel::ResultNameTaken(*chosen));
    QEL_FUZZ_FAIL_IF(*chosen != path && !chosen->endsWith(u".log"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    while (!in.empty()) {
        switch (in.byte() % 4) {
            case 0:
                Integers(in);
                break;
            case 1:
                Numbers(in);
                break;
            case 2:
                HexDump(in);
                break;
            case 3:
                ResultName(in);
                break;
        }
    }
    return 0;
}
