#pragma once

#include <QByteArrayView>
#include <QString>
#include <variant>

#include "Result.h"
#include "script/CardScript.h"

namespace qel::script {

// Where a script does not read and what was expected there. Lines and columns count from
// 1; a column counts characters, a tab as one, from after a byte order mark.
struct ScriptError {
    int line = 1;
    int column = 1;
    QString message;  // "expected a hex byte, a '(' or a '['"

    // "card.script:7:12: expected a hex byte, a '(' or a '['"
    QString text(const QString& file) const;
};

// A script file larger than this is not a script.
inline constexpr qint64 kLargestScriptFile = 1 << 20;

// The text of a script file (docs/scripts.md), read whole: its items, or where it first
// stops reading.
std::variant<CardScript, ScriptError> ParseCardScript(QByteArrayView text);

// The file at `path`, read and parsed; a failure names the path as given.
Result<CardScript> LoadCardScript(const QString& path);

// A script as the cards run it: its items, and the name of its file without the folder, by
// which a failure tells where it stands ("card.script:12").
struct ScriptFile {
    QString name;
    CardScript items;
};

// LoadCardScript, with the file's name.
Result<ScriptFile> LoadScriptFile(const QString& path);

}  // namespace qel::script
