// How a PC/SC reader name is split into the fields of a ReaderEntry.
#pragma once

#include "XbrPcScWin.h"

namespace xbr {

// manufacturerID: the first character and everything after it up to the next space.
// slotDescription: from after that space up to and including the second separator (a
// space or the end), so "Maker Model 00 00" gives "Model 00 ". szReader: the whole name.
// Every field is cut to its size less one and always terminated.
void SplitReaderName(const char* name, ReaderEntry& entry);

}  // namespace xbr
