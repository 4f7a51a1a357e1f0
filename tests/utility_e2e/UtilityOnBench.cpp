/*
 * Provides the engine-level fixture and its helpers. SetUp makes a fresh temporary folder current,
 * builds a TestController against a BenchPanel and attaches a LogPages to the controller's message
 * log, so a run's lines are still there after the engine clears the log. The wait helpers run the
 * event loop until the controller's detect or draw timer and the panel's status reach a state. The
 * trace helpers turn logged "Send Data: "/"Receive Data: " lines back into bytes, and cardCommands
 * reads what the virtual card itself logged.
 */
#include "UtilityOnBench.h"

#include <QDir>
#include <algorithm>
#include <fstream>

#include "WaitFor.h"

namespace qel::e2e {

const QString kPowerUpFailed = QStringLiteral("Initial Reader Failed. Select reader again please.");

namespace {

const QString kSendHeading = QStringLiteral("Send Data: ");
const QString kReceiveHeading = QStringLiteral("Receive Data: ");

}  // namespace

LogPages::LogPages(const MessageLog& log) {
    // context_ is the receiver, so both connections end when this LogPages is destroyed.
    QObject::connect(&log, &MessageLog::lineAppended, &context_,
                     [this](const QString& line) { pages_.back().append(line); });
    QObject::connect(&log, &MessageLog::cleared, &context_, [this] {
        ++clearings_;
        // Clearings of an already empty page add no new page, so the 400 ms clearings while a card
        // is awaited do not pile up empty pages; clearings_ still counts each one.
        if (!pages_.back().isEmpty()) pages_.append(QStringList{});
    });
}

QStringList LogPages::lastWith(const QString& line) const {
    for (auto page = pages_.crbegin(); page != pages_.crend(); ++page) {
        // Searches from the newest page, and only whole-line matches count.
        if (page->contains(line)) return *page;
    }
    return {};
}

int LogPages::pagesWith(const QString& line) const {
    return static_cast<int>(
        std::count_if(pages_.cbegin(), pages_.cend(),
                      [&](const QStringList& page) { return page.contains(line); }));
}

QByteArray TracedBytes(const QString& line) {
    QString hex = line;
    if (hex.startsWith(kSendHeading)) hex.remove(0, kSendHeading.size());
    if (hex.startsWith(kReceiveHeading)) hex.remove(0, kReceiveHeading.size());
    // Strips one heading, then drops the spaces: "Send Data: 00 B2 03 04 " gives the bytes 00 B2
    // 03 04.
    return QByteArray::fromHex(hex.remove(u' ').toLatin1());
}

std::vector<int> RecordNumbersSent(const QStringList& page, const QString& ins) {
    std::vector<int> numbers;
    // Only lines with class byte 00 count, and `ins` must be upper case as HexText writes it, e.g.
    // "Send Data: 00 B2 ".
    const QString prefix = kSendHeading + QStringLiteral("00 ") + ins + u' ';
    for (const QString& line : page) {
        // Byte 2 follows the class and instruction bytes, so it is P1.
        if (line.startsWith(prefix)) numbers.push_back(TracedBytes(line).at(2));
    }
    return numbers;
}

QString HexText(const QByteArray& bytes) {
    // {0x0A, 0xFF} gives "0A FF ", with the trailing space the log uses.
    return bytes.isEmpty() ? QString() : QString::fromLatin1(bytes.toHex(' ').toUpper() + ' ');
}

QByteArray RecordPattern() {
    QByteArray pattern;
    // Eight '1' bytes, then eight '2' bytes, and so on to '8': 64 ASCII digits.
    for (char digit = '1'; digit <= '8'; ++digit) pattern += QByteArray(8, digit);
    return pattern;
}

void UtilityOnBench::SetUp() {
    ASSERT_TRUE(folder_.isValid());
    // Recorded before the switch, so TearDown restores it only if SetUp got this far.
    previousFolder_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder_.path()));
    // Counting down would only slow the tests; the cases that need it set their own.
    panel.waitTime = QStringLiteral("0");
    controller_ = std::make_unique<TestController>(panel, TestCardPin::Default());
    // The hook calls into the controller, so it is set only once the controller exists.
    panel.onLoopCountTextSet = [this] { controller_->loopCountEdited(); };
    log = std::make_unique<LogPages>(controller_->messageLog());
}

void UtilityOnBench::TearDown() {
    // The connection and the context go back to the bench's service before it stops.
    if (controller_) {
        controller_->reset();
        controller_->close();
    }
    // The pages go before the controller that owns the log they listen to.
    log.reset();
    controller_.reset();
    if (!previousFolder_.isEmpty()) QDir::setCurrent(previousFolder_);
}

::testing::AssertionResult UtilityOnBench::waitFor(const char* what,
                                                   const std::function<bool()>& done,
                                                   int timeoutMs) {
    auto result = test::waitFor(what, done, timeoutMs);
    if (result) return result;
    // On timeout, the panel's status, the verdict and every current log line are added to the
    // failure.
    result << "; status \"" << panel.status.toStdString() << "\", verdict \""
           << panel.testResult.toStdString() << "\", log:";
    for (const QString& line : logLines()) result << "\n  " << line.toStdString();
    return result;
}

void UtilityOnBench::startWithReader(int slot) {
    controller_->open();
    // A zero context means the open failed, and nothing after it could work.
    ASSERT_NE(state().connection.hContext, 0U);
    panel.pick(slot);
    controller_->chooseReader();
    ASSERT_TRUE(controller_->cardDetectTimer().isActive()) << panel.status.toStdString();
}

::testing::AssertionResult UtilityOnBench::awaitRunEnd() {
    auto ended = waitFor("end of the test run", [this] {
        // Either the removal watch has started or the power-up failed; the second case is reported
        // below as a failure.
        return controller_->cardDrawTimer().isActive() || panel.status == kPowerUpFailed;
    });
    if (ended && !controller_->cardDrawTimer().isActive()) {
        return ::testing::AssertionFailure()
               << "the power-up failed: " << logLines().join(u'|').toStdString();
    }
    return ended;
}

::testing::AssertionResult UtilityOnBench::removeCard(int slot) {
    bench.remove(slot);
    // Both the detect timer and the status text must agree.
    return waitFor("return to card detection", [this] {
        return controller_->cardDetectTimer().isActive() &&
               panel.status == QStringLiteral("Detecting Card .......");
    });
}

std::vector<std::string> UtilityOnBench::cardCommands(int slot) const {
    std::ifstream in(bench.dir() / ("card" + std::to_string(slot) + ".log"));
    std::vector<std::string> commands;
    for (std::string line; std::getline(in, line);) {
        // Each insert line starts the list again, so only the commands since the latest insertion
        // are kept. A missing file gives an empty list.
        if (line.starts_with("=== vbench insert")) commands.clear();
        if (line.starts_with("> ")) commands.push_back(line.substr(2));
    }
    return commands;
}

}  // namespace qel::e2e
