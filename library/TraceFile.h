// The optional trace file "PcScLog.txt": switched on for the life of the process by the
// file existing at InitLibrary_WIN, written without a buffer of our own (each call's lines
// reach the file as the call returns) until CloseLibrary_WIN closes it. Only a regular file
// is written, never one behind a link. A write that fails ends the session's trace at its
// last whole line; the next session's file then begins with a line saying lines were lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xbr::trace {

// At InitLibrary_WIN: close a file left open, probe for the file and, once tracing is
// on, create it anew (or, with XBR_TRACE_CONTINUE_VARIABLE set, go on at the end of the
// file an earlier session of the process wrote).
void Open();
// At CloseLibrary_WIN: the file is complete from here on; tracing is suspended.
void Close();
bool Active();

// One call's trace lines. They are gathered and written to the file at once, so lines of
// calls in other threads never come between them. Nothing is gathered while tracing is off.
class Lines {
  public:
    Lines() = default;
    ~Lines() { Flush(); }
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;

    // One formatted line (the caller's text carries its own CR LF).
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "Return <code name>, <argument> = NULL": a required pointer that the caller left out.
    void NullArgument(int32_t code, const char* argument);
    // "%02X " for every byte of a command, reference data masked, then CR LF.
    void CommandBytes(const uint8_t* data, std::size_t length);
    // "%02X " for every byte of a response, then CR LF.
    void ResponseBytes(const uint8_t* data, std::size_t length);
    // Writes what has been gathered in one write, if the file of the session that this
    // call began in is still open. A call may write early what the lines so far show, so
    // that they are there should the rest never come.
    void Flush();
    // Whether this call traces, decided at its first line: a call that began tracing keeps
    // gathering even when another thread closes or reopens the trace meanwhile, but its
    // lines never go to the file of a later session.
    bool Tracing();

  private:
    void Bytes(const uint8_t* data, std::size_t length, std::size_t maskFrom);
    enum class State { kUndecided, kOn, kOff } state_ = State::kUndecided;
    uint64_t session_ = 0;
    std::string text_;
};

// A name as a trace line shows it: a control character as \xHH and the backslash as \\,
// so that no name can end a line or make one up. A name without either is used as it is.
class EscapedName {
  public:
    explicit EscapedName(const char* name);
    const char* c_str() const { return escaped_.empty() ? name_ : escaped_.c_str(); }

  private:
    const char* name_;
    std::string escaped_;
};

}  // namespace xbr::trace
