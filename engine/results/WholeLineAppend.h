#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace qel {

// Appends `line` to the regular file at `path` in one write(2) on an O_APPEND descriptor,
// preceded by `header` when the file is new or empty, and flushes it to the disk. The file
// afterwards holds either its old content or the old content and the whole line: a short
// write or a failed flush is cut back off, and that cut never reaches into what was there
// before. A symbolic link, folder, FIFO or device at that name is a failure and is never
// followed or opened for writing.
//
// Nothing the file holds is ever removed. When it does not end with a line end (a writer
// killed in the middle of its line, or a text editor's save), that last line is kept and
// ended with CR LF in the same write, so the new line stands on a line of its own. Writers
// that use this function take turns on the file (an advisory lock), so one never ends
// another's line that is still being written.
//
// Returns an empty text on success, else why it failed.
QString AppendWholeLine(const QString& path, const QByteArray& header, const QByteArray& line);

// The same, with the line made under the file's lock from the file's first line (the header
// about to be written, when the file is new or empty), so that a line can follow the form
// of whatever header the file already has.
using LineForHeader = std::function<QByteArray(const QByteArray& firstLine)>;
QString AppendWholeLine(const QString& path, const QByteArray& header,
                        const LineForHeader& lineFor);

}  // namespace qel
