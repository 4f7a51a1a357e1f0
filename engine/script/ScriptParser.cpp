/*
 * Reads a card script's text into a CardScript, or into the first place that does not read and
 * what was expected there. Reader cuts the text into lines, drops blank, comment and REM lines,
 * and joins lines continued with '\' into a LogicalLine whose every character keeps its place in
 * the file. Each finished logical line is read as one item through a Cursor; any reader that fails
 * throws Stop, which ParseCardScript turns into the ScriptError it returns. Reader keeps state
 * from line to line (a PSE line waiting for its command, LOOP, exit), and finish checks the whole
 * script once reading ends.
 */
#include "script/ScriptParser.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace qel::script {

QString ScriptError::text(const QString& file) const {
    return QStringLiteral("%1:%2:%3: %4").arg(file).arg(line).arg(column).arg(message);
}

namespace {

struct Where {
    int line = 1;
    int column = 1;
};

// Thrown inside the parser only: the first place that does not read ends the reading.
struct Stop {
    ScriptError error;
};

[[noreturn]] void StopAt(Where where, const QString& message) {
    throw Stop{ScriptError{where.line, where.column, message}};
}

// One item's text, gathered over its continued lines, each character with its place in the
// file. A continuation stands as one space, at the place of its '\'.
struct LogicalLine {
    // `at` runs parallel to `text`, one place per character, so any index into the text gives its
    // line and column.
    std::string text;
    std::vector<Where> at;
    Where end;  // just after the last character read
    int firstLine = 0;

    bool empty() const { return text.empty(); }
};

// Only space and tab separate words; any other character is read as content.
bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// ASCII only, so a keyword matches the same way whatever the locale.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A nibble of a pattern: a hex digit, or X for any.
std::optional<BytePattern> Nibble(char c) {
    // X gives mask 0, any value; a hex digit gives mask 0x0F, which ReadBytePattern shifts into
    // the high nibble where needed.
    if (c == 'X' || c == 'x') return BytePattern{0, 0};
    const int value = HexValue(c);
    if (value < 0) return std::nullopt;
    return BytePattern{static_cast<uint8_t>(value), 0x0F};
}

// Only the word is lowered, so each keyword must be passed in lower case: "LOOP", "Loop" and
// "loop" all match "loop".
bool SameWord(std::string_view word, std::string_view keyword) {
    if (word.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (Lower(word[i]) != keyword[i]) return false;
    }
    return true;
}

class Cursor {
  public:
    explicit Cursor(const LogicalLine& line) : line_(line) {}

    bool atEnd() const { return index_ >= line_.text.size(); }
    // Past the end this gives '\0', which a NUL in the text also gives; callers ask has(0) to tell
    // the two apart.
    char peek(std::size_t ahead = 0) const {
        const std::size_t i = index_ + ahead;
        return i < line_.text.size() ? line_.text[i] : '\0';
    }
    bool has(std::size_t ahead) const { return index_ + ahead < line_.text.size(); }
    void advance(std::size_t count = 1) { index_ += count; }
    void skipSpace() {
        while (!atEnd() && IsSpace(peek())) ++index_;
    }
    // At the end a failure points just after the last character, or at the '\' of a continued
    // line.
    Where where() const { return atEnd() ? line_.end : line_.at[index_]; }
    [[noreturn]] void stop(const QString& message) const { StopAt(where(), message); }

    // The word of letters here, when a space or the line's end closes it.
    std::string_view word() const {
        std::size_t end = index_;
        while (end < line_.text.size() && IsLetter(line_.text[end])) ++end;
        // A word must end at a space or the line's end, so "LOOP1" or "CMD(" is no word and take()
        // refuses it.
        if (end < line_.text.size() && !IsSpace(line_.text[end])) return {};
        return std::string_view(line_.text).substr(index_, end - index_);
    }
    // Takes the keyword here, if it is the word here.
    bool take(std::string_view keyword) {
        const std::string_view here = word();
        // Taking a keyword also skips the spaces after it.
        if (here.empty() || !SameWord(here, keyword)) return false;
        index_ += here.size();
        skipSpace();
        return true;
    }

  private:
    const LogicalLine& line_;
    std::size_t index_ = 0;
};

// Two nibbles of a pattern: "90", "6X", "XX".
BytePattern ReadBytePattern(Cursor& c, const QString& expected) {
    // The caller's message is used for the first nibble only. "6X" traces to high {6, 0F} and low
    // {0, 00}, giving value 60 mask F0; "XX" gives mask 00.
    const auto high = Nibble(c.peek());
    if (!c.has(0) || !high) c.stop(expected);
    c.advance();
    const auto low = Nibble(c.peek());
    if (!c.has(0) || !low) c.stop(QStringLiteral("expected a second hex digit or X"));
    c.advance();
    return BytePattern{static_cast<uint8_t>((high->value << 4) | low->value),
                       static_cast<uint8_t>((high->mask << 4) | low->mask)};
}

std::vector<StatusPattern> ReadStatuses(Cursor& c) {
    // Patterns are pairs separated by commas, spaces allowed anywhere between: "(90 00, 61XX)" and
    // "(9000)" both read.
    c.advance();  // '('
    std::vector<StatusPattern> statuses;
    for (;;) {
        c.skipSpace();
        StatusPattern status;
        status.sw1 =
            ReadBytePattern(c, QStringLiteral("expected a status word (hex, X for any digit)"));
        c.skipSpace();
        status.sw2 = ReadBytePattern(c, QStringLiteral("expected the status word's second byte"));
        statuses.push_back(status);
        c.skipSpace();
        if (c.has(0) && c.peek() == ',') {
            c.advance();
            continue;
        }
        if (c.has(0) && c.peek() == ')') {
            c.advance();
            return statuses;
        }
        // Anything else, the line's end included, stops here.
        c.stop(QStringLiteral("expected a ',' or a ')'"));
    }
}

DataPattern ReadData(Cursor& c) {
    // "[]" gives no bytes and no tail, so only empty data matches; "[84 XX*]" gives one byte and
    // anyTail.
    c.advance();  // '['
    DataPattern data;
    const QString expected = QStringLiteral("expected a hex byte, XX or a ']'");
    for (;;) {
        c.skipSpace();
        if (c.has(0) && c.peek() == ']') {
            c.advance();
            return data;
        }
        // Kept so that a '*' after a byte other than XX is reported at that byte, not at the '*'.
        const Where at = c.where();
        const BytePattern byte = ReadBytePattern(c, expected);
        // The '*' must follow XX directly: in "XX *" the space ends the byte and the '*' is then
        // refused as no hex byte.
        if (c.has(0) && c.peek() == '*') {
            if (byte.mask != 0) StopAt(at, QStringLiteral("expected XX before '*'"));
            c.advance();
            data.anyTail = true;
            c.skipSpace();
            if (!c.has(0) || c.peek() != ']') c.stop(QStringLiteral("expected a ']' after XX*"));
            c.advance();
            return data;
        }
        data.bytes.push_back(byte);
    }
}

// ${PIN}: the place of the test PIN's bytes.
void ReadName(Cursor& c) {
    c.advance();  // '$'
    if (!c.has(0) || c.peek() != '{') c.stop(QStringLiteral("expected a '{' after '$'"));
    c.advance();
    const Where nameAt = c.where();
    std::string name;
    while (c.has(0) && (IsLetter(c.peek()) || HexValue(c.peek()) >= 0 || c.peek() == '_')) {
        name += c.peek();
        c.advance();
    }
    if (!c.has(0) || c.peek() != '}') c.stop(QStringLiteral("expected a '}'"));
    // The name is read before it is checked, so a missing '}' is reported first; "${pin}" fails,
    // the name being case sensitive unlike the keywords.
    if (name != "PIN") StopAt(nameAt, QStringLiteral("expected PIN, the one name a script knows"));
    c.advance();
}

void ReadCommand(Cursor& c, ScriptItem& item, bool wordsAllowed) {
    std::size_t length = 0;
    // Reads hex pairs, spaces between them optional, until '(' , '[' or the line's end; `length`
    // counts bytes as sent, a PIN place as kPinLength.
    for (;;) {
        c.skipSpace();
        const char here = c.peek();
        if (c.atEnd() || here == '(' || here == '[') break;
        const Where at = c.where();
        if (HexValue(here) >= 0) {
            c.advance();
            // An odd number of digits, as in "00A", stops just after the lone digit.
            if (!c.has(0) || HexValue(c.peek()) < 0)
                c.stop(QStringLiteral("expected a second hex digit"));
            item.command.push_back(CommandPart{
                false, static_cast<uint8_t>((HexValue(here) << 4) | HexValue(c.peek()))});
            c.advance();
            length += 1;
        } else if (here == '$') {
            ReadName(c);
            item.command.push_back(CommandPart{true, 0});
            length += kPinLength;
        } else if (!item.command.empty()) {
            c.stop(QStringLiteral("expected a hex byte, a '(' or a '['"));
        } else if (wordsAllowed) {
            c.stop(QStringLiteral(
                "expected a hex byte or one of CMD, PSE, reset, RST, OFF, LOOP, exit"));
        } else {
            c.stop(QStringLiteral("expected a hex byte"));
        }
        // Checked after each part, so the failure points at the part that first goes past 261
        // bytes, a PIN place included.
        if (length > kLongestCommand) {
            StopAt(at,
                   QStringLiteral("expected at most %1 bytes in a command").arg(kLongestCommand));
        }
    }
    if (item.command.empty()) {
        // At the end the line held nothing after its keyword; otherwise it started with '(' or
        // '['.
        c.stop(c.atEnd() ? QStringLiteral("expected a hex byte")
                         : QStringLiteral("expected a command before the expected answer"));
    }
    if (length < kShortestCommand) {
        c.stop(QStringLiteral("expected at least %1 bytes in a command (CLA INS P1 P2)")
                   .arg(kShortestCommand));
    }
}

// Each of '(' and '[' is taken at most once, in either order.
void ReadExpectations(Cursor& c, ScriptItem& item) {
    for (;;) {
        c.skipSpace();
        if (c.atEnd()) return;
        const char here = c.peek();
        if (here == '(' && !item.statuses) {
            item.statuses = ReadStatuses(c);
        } else if (here == '[' && !item.data) {
            item.data = ReadData(c);
        } else {
            // With neither read the text is "expected a '(', a '[' or the end of the line"; with
            // statuses read, "expected a '[' or the end of the line"; with both, "expected the end
            // of the line".
            QString what = QStringLiteral("expected ");
            if (!item.statuses) what += QStringLiteral("a '(', ");
            if (!item.data) what += QStringLiteral("a '[', ");
            if (what.endsWith(QStringLiteral(", "))) {
                what.chop(2);
                what += QStringLiteral(" or ");
            }
            c.stop(what + QStringLiteral("the end of the line"));
        }
    }
}

class Reader {
  public:
    CardScript read(std::string_view text) {
        // The UTF-8 byte order mark is dropped before any column is counted.
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        int number = 0;
        while (!text.empty()) {
            const std::size_t newline = text.find('\n');
            std::string_view line = text.substr(0, newline);
            text =
                newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
            // A CR before the LF is dropped, so CR LF files read the same; a last line without any
            // line end is still read.
            if (line.ends_with('\r')) line.remove_suffix(1);
            takeLine(line, ++number);
            // Nothing after exit is read, not even text that would fail.
            if (ended_) break;
        }
        // A '\' on the last line read has no line to continue; blank and comment lines after it do
        // not end the continuation.
        if (!ended_ && continuedAt_) {
            StopAt(*continuedAt_, QStringLiteral("expected another line after '\\'"));
        }
        finish(number);
        return std::move(script_);
    }

  private:
    void takeLine(std::string_view line, int number) {
        std::size_t first = 0;
        while (first < line.size() && IsSpace(line[first])) ++first;
        // Any '#' starts a comment, wherever it stands.
        std::string_view content = line.substr(0, line.find('#'));
        std::size_t last = content.size();
        while (last > first && IsSpace(content[last - 1])) --last;
        const std::string_view words = content.substr(first, last > first ? last - first : 0);
        if (words.empty()) return;  // blank, or a comment: also inside a continued command
        // When no space or tab follows, the whole line is the first word; "remark" is not "rem".
        const std::size_t rem = std::min<std::size_t>(words.find_first_of(" \t"), words.size());
        if (SameWord(words.substr(0, rem), "rem")) return;

        if (pending_.empty()) pending_.firstLine = number;
        // `words` is not empty, so last is at least 1 and content[last - 1] is a character of the
        // line.
        const bool continued = content[last - 1] == '\\';
        // Leading spaces are kept so that index i stays column i + 1; a continued line drops its
        // '\' and the spaces after it.
        const std::size_t kept = continued ? last - 1 : content.size();
        for (std::size_t i = 0; i < kept; ++i) {
            pending_.text += content[i];
            pending_.at.push_back(Where{number, static_cast<int>(i) + 1});
        }
        if (continued) {
            const Where backslash{number, static_cast<int>(last)};
            // The space keeps bytes on two lines apart and keeps a byte from being split: "0\"
            // then "0" reads "0 0" and stops at a second hex digit.
            pending_.text += ' ';
            pending_.at.push_back(backslash);
            pending_.end = backslash;
            continuedAt_ = backslash;
            return;
        }
        // One past the content, which is the column of a '#' when a comment follows.
        pending_.end = Where{number, static_cast<int>(content.size()) + 1};
        continuedAt_.reset();
        readItem(pending_);
        pending_ = LogicalLine{};
    }

    // Once LOOP is read every later item goes into the body.
    std::vector<ScriptItem>& items() { return script_.hasLoop() ? script_.body : script_.once; }

    // A PSE line is followed by the command it is for.
    void noPseBefore(Where where) const {
        if (pseLine_ > 0) {
            StopAt(where, QStringLiteral("expected a command after PSE on line %1").arg(pseLine_));
        }
    }

    void readItem(const LogicalLine& line) {
        Cursor c(line);
        c.skipSpace();
        ScriptItem item;
        item.line = line.firstLine;
        const Where start = c.where();
        // exit ends reading even with a PSE waiting or an empty LOOP body; finish then reports
        // those at the exit.
        if (c.take("exit")) {
            if (!c.atEnd()) c.stop(QStringLiteral("expected the end of the line after exit"));
            ended_ = true;
            endedAt_ = start;
            return;
        }
        if (c.take("loop")) {
            if (!c.atEnd()) c.stop(QStringLiteral("expected the end of the line after LOOP"));
            if (script_.hasLoop()) {
                StopAt(start, QStringLiteral("expected one LOOP at most: the first is on line %1")
                                  .arg(script_.loopLine));
            }
            noPseBefore(start);
            script_.loopLine = line.firstLine;
            loopEnd_ = c.where();
            return;
        }
        // "reset" alone or "reset warm" is a warm reset, "reset cold" a cold one; RST is warm and
        // OFF is cold.
        if (c.take("reset")) {
            item.kind = ScriptItem::Kind::WarmReset;
            if (c.take("cold")) {
                item.kind = ScriptItem::Kind::ColdReset;
            } else {
                c.take("warm");
            }
            if (!c.atEnd()) c.stop(QStringLiteral("expected cold, warm or the end of the line"));
        } else if (c.take("rst")) {
            item.kind = ScriptItem::Kind::WarmReset;
            if (!c.atEnd()) c.stop(QStringLiteral("expected the end of the line after RST"));
        } else if (c.take("off")) {
            item.kind = ScriptItem::Kind::ColdReset;
            if (!c.atEnd()) c.stop(QStringLiteral("expected the end of the line after OFF"));
        }
        if (item.kind != ScriptItem::Kind::Command) {
            noPseBefore(start);
            items().push_back(std::move(item));
            return;
        }

        bool wordsAllowed = true;
        // PSE alone on its line marks the next command; "PSE" followed by a command marks that
        // command. Another PSE, a reset or LOOP before the command is refused.
        if (c.take("pse")) {
            noPseBefore(start);
            if (c.atEnd()) {
                pseLine_ = line.firstLine;
                pseEnd_ = c.where();
                return;
            }
            item.pse = true;
            wordsAllowed = false;
        }
        if (pseLine_ > 0) item.pse = true;
        // CMD may follow PSE too: "PSE CMD 00 A4 ..." reads.
        if (c.take("cmd")) wordsAllowed = false;
        ReadCommand(c, item, wordsAllowed);
        ReadExpectations(c, item);
        // The waiting PSE is spent on this command only.
        pseLine_ = 0;
        items().push_back(std::move(item));
    }

    // Failures found here point at the exit when there was one, since nothing after it was read.
    void finish(int lines) {
        if (pseLine_ > 0)
            StopAt(ended_ ? endedAt_ : pseEnd_, QStringLiteral("expected a command after PSE"));
        if (script_.hasLoop() && script_.body.empty()) {
            StopAt(ended_ ? endedAt_ : loopEnd_,
                   QStringLiteral("expected a command or a reset after LOOP"));
        }
        const auto isCommand = [](const ScriptItem& item) {
            return item.kind == ScriptItem::Kind::Command;
        };
        if (std::none_of(script_.once.begin(), script_.once.end(), isCommand) &&
            std::none_of(script_.body.begin(), script_.body.end(), isCommand)) {
            StopAt(ended_ ? endedAt_ : Where{std::max(lines, 1), 1},
                   QStringLiteral("expected at least one command"));
        }
    }

    CardScript script_;
    LogicalLine pending_;
    // The '\' of a logical line still waiting for its next line.
    std::optional<Where> continuedAt_;
    bool ended_ = false;
    Where endedAt_;
    // Where the LOOP and PSE lines ended, for failures that only show once reading is over.
    Where loopEnd_;
    int pseLine_ = 0;
    Where pseEnd_;
};

}  // namespace

std::variant<CardScript, ScriptError> ParseCardScript(QByteArrayView text) {
    try {
        // Only the first failure is ever returned: the Stop it throws ends the whole reading.
        return Reader().read(std::string_view(text.data(), static_cast<std::size_t>(text.size())));
    } catch (const Stop& stop) {
        return stop.error;
    }
}

Result<CardScript> LoadCardScript(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Result<CardScript>::Failure(
            QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString()));
    }
    // One byte past the limit is enough to tell an oversized file without reading all of it: a 2
    // MiB file stops after 1 MiB + 1 bytes and is refused.
    const QByteArray bytes = file.read(kLargestScriptFile + 1);
    if (file.error() != QFileDevice::NoError) {
        return Result<CardScript>::Failure(
            QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString()));
    }
    if (bytes.size() > kLargestScriptFile) {
        return Result<CardScript>::Failure(QStringLiteral("%1: larger than %2 bytes: not a script")
                                               .arg(path)
                                               .arg(kLargestScriptFile));
    }
    auto parsed = ParseCardScript(bytes);
    if (auto* error = std::get_if<ScriptError>(&parsed)) {
        return Result<CardScript>::Failure(error->text(path));
    }
    return std::get<CardScript>(std::move(parsed));
}

Result<ScriptFile> LoadScriptFile(const QString& path) {
    Result<CardScript> loaded = LoadCardScript(path);
    if (!loaded) return Result<ScriptFile>::Failure(loaded.error());
    // Only the file's name is kept: "/tmp/s/card.script" gives "card.script".
    return ScriptFile{QFileInfo(path).fileName(), std::move(loaded.value())};
}

}  // namespace qel::script
