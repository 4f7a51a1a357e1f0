// The optional trace file "PcScLog.txt": switched on for the life of the process by the
// file existing at InitLibrary_WIN, written through one buffered stream that
// CloseLibrary_WIN closes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xbr::trace {

// At InitLibrary_WIN: probe for the file and, once tracing is on, create it anew.
void Open();
// At CloseLibrary_WIN: the file is complete from here on; tracing is suspended.
void Close();
bool Active();

// One formatted line (the caller's text carries its own CR LF).
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "%02X " for every byte of a command, VERIFY data masked; no line end.
void CommandBytes(const uint8_t* data, std::size_t length);
// "%02X " for every byte of a response; no line end.
void ResponseBytes(const uint8_t* data, std::size_t length);

}  // namespace xbr::trace
