#include "TraceFile.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "XbrPcScWin.h"

namespace xbr::trace {
namespace {


constexpr const char* kFileName = "PcScLog.txt";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool g_switchedOn = false;
File g_stream;

}  // namespace

void Open() {
    // Opening without creating finds out both that the file is there and that we may
    // write it: a read-only file leaves tracing as it was.
    if (File probe{std::fopen(kFileName, "rb+")}) g_switchedOn = true;
    if (!g_switchedOn) return;
    // Binary mode: CR LF is written as it stands on every platform.
    g_stream.reset(std::fopen(kFileName, "wb+"));
}

void Close() { g_stream.reset(); }

bool Active() { return g_switchedOn && g_stream != nullptr; }

void Line(const char* format, ...) {
    if (!Active()) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(g_stream.get(), format, args);
    va_end(args);
}

void CommandBytes(const uint8_t* data, std::size_t length) {
    if (!Active()) return;
    for (std::size_t i = 0; i < length; ++i) {
        if (IsMaskedByte(data, length, i)) {
            std::fputs("** ", g_stream.get());
        } else {
            std::fprintf(g_stream.get(), "%02X ", static_cast<unsigned>(data[i]));
        }
    }
}

void ResponseBytes(const uint8_t* data, std::size_t length) {
    if (!Active()) return;
    for (std::size_t i = 0; i < length; ++i) {
        std::fprintf(g_stream.get(), "%02X ", static_cast<unsigned>(data[i]));
    }
}

}  // namespace xbr::trace
