#pragma once

#include <QString>

namespace qel {

// The name of the subfolder for a reader's files when several readers run: the full name
// with every character that a file name cannot or should not hold (/, \, control
// characters) as "_", and never "", "." or "..". The report finds a reader's record by it.
QString ReaderFolderName(const QString& fullReaderName);

}  // namespace qel
