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

void Close() {
    g_stream.reset();
}

bool Active() {
    return g_switchedOn && g_stream != nullptr;
}

void Line(const char* format, ...) {
    if (!Active()) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(g_stream.get(), format, args);
    va_end(args);
}

namespace {

// Formats the bytes into one buffer and writes it at once: a trace line per byte through
// printf made tracing the dearest part of an exchange.
void WriteBytes(const uint8_t* data, std::size_t length, bool maskVerifyData) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char chunk[3 * 256];
    std::size_t used = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (maskVerifyData && IsMaskedByte(data, length, i)) {
            chunk[used++] = '*';
            chunk[used++] = '*';
        } else {
            chunk[used++] = kHex[data[i] >> 4];
            chunk[used++] = kHex[data[i] & 0x0F];
        }
        chunk[used++] = ' ';
        if (used == sizeof chunk) {
            std::fwrite(chunk, 1, used, g_stream.get());
            used = 0;
        }
    }
    std::fwrite(chunk, 1, used, g_stream.get());
}

}  // namespace

void CommandBytes(const uint8_t* data, std::size_t length) {
    if (Active()) WriteBytes(data, length, true);
}

void ResponseBytes(const uint8_t* data, std::size_t length) {
    if (Active()) WriteBytes(data, length, false);
}

}  // namespace xbr::trace
