#include "TraceFile.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "LibraryLock.h"
#include "internal/XbrApduText.h"
#include "internal/XbrReturnCodeNames.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace xbr::trace {
namespace {

constexpr const char* kFileName = "PcScLog.txt";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Guarded by LibraryLock(); g_active mirrors "switched on and stream open" for the quick
// test that keeps an untraced call from formatting anything.
bool g_switchedOn = false;
File g_stream;
std::atomic<bool> g_active{false};

#ifdef _WIN32
// The file itself, never what a link points to, and only a file on disk (no device, no
// pipe). Returns an invalid handle otherwise.
HANDLE OpenRegular(DWORD disposition) {
    HANDLE handle =
        CreateFileA(kFileName, GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

bool ProbeRegularFile() {
    HANDLE handle = OpenRegular(OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    return true;
}

File CreateRegularFile() {
    HANDLE handle = OpenRegular(OPEN_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    // Emptied only once it is known to be a plain file of its own.
    if (!SetEndOfFile(handle)) {
        CloseHandle(handle);
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb+");
    if (file == nullptr) _close(fd);
    return File(file);
}
#else
// O_NOFOLLOW: a link named like the trace file is refused, not followed to its target.
// O_NONBLOCK: opening a FIFO never waits for a reader; fstat then turns it away, since a
// pipe nobody reads would block every later write for good.
int OpenNoFollow(int flags) {
    return ::open(kFileName, flags | O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
}

bool IsRegular(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Opening without creating finds out both that the file is there and that we may write it:
// a read-only file leaves tracing as it was.
bool ProbeRegularFile() {
    const int fd = OpenNoFollow(0);
    if (fd < 0) return false;
    const bool regular = IsRegular(fd);
    ::close(fd);
    return regular;
}

File CreateRegularFile() {
    const int fd = OpenNoFollow(O_CREAT);
    if (fd < 0) return nullptr;
    // Emptied only once it is known to be a plain file of its own.
    if (!IsRegular(fd) || ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    // Binary stream: CR LF is written as it stands.
    std::FILE* file = fdopen(fd, "wb+");
    if (file == nullptr) ::close(fd);
    return File(file);
}
#endif

}  // namespace

void Open() {
    const std::lock_guard<std::mutex> lock(LibraryLock());
    // The stream of an earlier session is closed before the file is made anew: its unwritten
    // buffer would otherwise land in the new file.
    g_stream.reset();
    g_active = false;
    if (ProbeRegularFile()) g_switchedOn = true;
    if (!g_switchedOn) return;
    g_stream = CreateRegularFile();
    g_active = g_stream != nullptr;
}

void Close() {
    const std::lock_guard<std::mutex> lock(LibraryLock());
    g_stream.reset();
    g_active = false;
}

bool Active() {
    return g_active.load(std::memory_order_relaxed);
}

bool Lines::Tracing() {
    if (state_ == State::kUndecided) {
        state_ = Active() ? State::kOn : State::kOff;
        // Room for the usual call at once: one allocation instead of a growing string's few.
        if (state_ == State::kOn) text_.reserve(1024);
    }
    return state_ == State::kOn;
}

void Lines::Line(const char* format, ...) {
    if (!Tracing()) return;
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length > 0) {
        const auto size = static_cast<std::size_t>(length);
        if (size < sizeof small) {
            text_.append(small, size);
        } else {
            const std::size_t at = text_.size();
            text_.resize(at + size + 1);
            std::vsnprintf(text_.data() + at, size + 1, format, again);
            text_.resize(at + size);
        }
    }
    va_end(again);
}

void Lines::NullArgument(int32_t code, const char* argument) {
    Line("Return %s, %s = NULL\r\n", ReturnCodeName(code), argument);
}

void Lines::Bytes(const uint8_t* data, std::size_t length, std::size_t maskFrom) {
    if (!Tracing()) return;
    const std::size_t at = text_.size();
    text_.resize(at + 3 * length + 2);
    char* end = HexBytes(text_.data() + at, data, 0, length, maskFrom);
    end[0] = '\r';
    end[1] = '\n';
}

void Lines::CommandBytes(const uint8_t* data, std::size_t length) {
    Bytes(data, length, MaskedFrom(data, length));
}

void Lines::ResponseBytes(const uint8_t* data, std::size_t length) {
    Bytes(data, length, length);
}

void Lines::Flush() {
    if (text_.empty()) return;
    {
        const std::lock_guard<std::mutex> lock(LibraryLock());
        if (g_stream != nullptr) std::fwrite(text_.data(), 1, text_.size(), g_stream.get());
    }
    text_.clear();
}

namespace {

bool NeedsEscape(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '\\';
}

}  // namespace

EscapedName::EscapedName(const char* name) : name_(name) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const char* p = name;
    while (*p != '\0' && !NeedsEscape(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') return;
    escaped_.assign(name, p);
    for (; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\\') {
            escaped_.append("\\\\");
        } else if (NeedsEscape(c)) {
            const char escape[] = {'\\', 'x', kDigits[c >> 4], kDigits[c & 0x0F]};
            escaped_.append(escape, sizeof escape);
        } else {
            escaped_.push_back(static_cast<char>(c));
        }
    }
}

}  // namespace xbr::trace
