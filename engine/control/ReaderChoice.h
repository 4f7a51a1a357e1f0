#pragma once

#include <XbrPcScWin.h>

#include <span>
#include <string>

#include "control/SupportedReader.h"

namespace qel {

// A list entry shows only the model and index of a reader, so two slots of one model look
// alike; the full PC/SC name tells them apart. These find a reader again by that name.

// The reader's full name as the listing gave it.
std::string FullReaderName(const ReaderEntry& entry);

// The index of the listed reader with this full name; -1 when none has it (or the name is
// empty).
int FindReaderByName(std::span<const ReaderEntry> listed, const std::string& fullName);

// The entry that a rediscovery selects again: the reader the operator chose, by its full
// name; when that reader is gone, the last entry whose text equals the kept text, as
// before. -1 when neither rule finds one.
int ReselectedIndex(std::span<const ReaderEntry> listed, const std::string& chosenFullName,
                    const SelectedName& selectedText);

}  // namespace qel
