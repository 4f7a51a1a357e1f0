#pragma once

#include <QString>

#include "script/CardScript.h"

namespace qel::script {

// A script as text that reads back to the same items: one item a line, bytes in upper case
// with a space between, PSE before its command, LOOP on its own line.
QString PrintCardScript(const CardScript& script);
QString PrintItem(const ScriptItem& item);

// "6A", "6X", "XX": as the script writes it and as a failure tells it.
QString PatternText(const BytePattern& pattern);
// "90 00"
QString StatusText(const StatusPattern& status);
// "6A"
QString ByteText(uint8_t byte);

}  // namespace qel::script
