#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>

#include "control/TestState.h"

namespace qel {

using SupportedName = std::array<char, 128>;
using SelectedName = std::array<char, kSelectedNameCapacity>;

inline constexpr const char* kReaderNameFile = "Readername.txt";

// The prefix that an accepted reader's text must begin with: the first line of the
// reader-name file when it exists and holds one (at most 126 bytes, without its line end,
// whether LF or CR LF), else the built-in name. A file that exists but cannot be opened,
// or is no regular file of at most 64 KiB (a folder, a FIFO, a device), gives "KVR480".
SupportedName SupportedNamePrefix(const SupportedName& builtIn,
                                  const QString& filePath = QString::fromLatin1(kReaderNameFile));

// Whether the reader text begins with the prefix, byte for byte.
bool IsSupportedReaderText(const QByteArray& text, const SupportedName& prefix);

// The text as SelectedReaderName holds it: at most 63 bytes and a zero. Discovery compares
// list entries through the same cut, so a long accepted name is found again after a reload.
SelectedName CutSelectedName(const char* text, std::size_t length);

}  // namespace qel
