#pragma once

#include <QByteArray>
#include <QString>

namespace qel {

// Appends `line` to the regular file at `path` in one write(2) on an O_APPEND descriptor,
// preceded by `header` when the file is new or empty, and flushes it to the disk. The file
// afterwards holds either its old content or the old content and the whole line: a short
// write or a failed flush is cut back off. A symbolic link, folder, FIFO or device at that
// name is a failure and is never followed or opened for writing.
//
// With `repairTail`, a last record left incomplete by a writer that died in the middle of
// its write (a kill can stop a write between two pages) is cut off first. Records end with
// a line feed outside double quotes, so a quoted field may hold line breaks of its own.
// This reads the whole file: ask for it once per writer, not at every line.
//
// Assumes one writer per file. Returns an empty text on success, else why it failed.
QString AppendWholeLine(const QString& path, const QByteArray& header, const QByteArray& line,
                        bool repairTail);

}  // namespace qel
