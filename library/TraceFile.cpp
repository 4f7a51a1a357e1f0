#include "TraceFile.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LibraryLock.h"
#include "XbrApduText.h"
#include "XbrPcScWin.h"
#include "XbrReturnCodeNames.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace xbr::trace {
namespace {

constexpr const char* kFileName = "PcScLog.txt";

// The first line of a session after one whose trace broke off: what follows is no longer
// all that happened.
constexpr const char* kLostDiskFull = "*** trace lines lost: the disk was full ***\r\n";
constexpr const char* kLostWriteFailed =
    "*** trace lines lost: the file could not be written ***\r\n";

// Written without a stream buffer: a call's lines are on their way to the disk when the
// call returns, so a killed or hanging program loses none that were done.
#ifdef _WIN32
using Handle = HANDLE;
const Handle kNoFile = INVALID_HANDLE_VALUE;
#else
using Handle = int;
constexpr Handle kNoFile = -1;
#endif

// Guarded by LibraryLock(); g_active mirrors "switched on and file open" for the quick
// test that keeps an untraced call from formatting anything.
bool g_switchedOn = false;
Handle g_file = kNoFile;
// The length of the file, all of it whole lines: where a failed write is cut back to.
uint64_t g_length = 0;
// Counts the sessions, so that a call's lines go only to the file of the session that it
// began in.
uint64_t g_session = 0;
// Set when lines were dropped; the next session's file says so first.
const char* g_lost = nullptr;
// This process has opened a trace file: with XBR_TRACE_CONTINUE set, later sessions go on in
// it.
bool g_written = false;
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

// Emptied, or continued at its end; `length` is where the next line goes.
Handle CreateRegularFile(bool emptied, uint64_t& length) {
    HANDLE handle = OpenRegular(OPEN_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    LARGE_INTEGER none;
    none.QuadPart = 0;
    LARGE_INTEGER end;
    end.QuadPart = 0;
    // Emptied only once it is known to be a plain file of its own.
    const bool ready =
        emptied ? SetEndOfFile(handle) != 0 : SetFilePointerEx(handle, none, &end, FILE_END) != 0;
    if (!ready) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    length = static_cast<uint64_t>(end.QuadPart);
    return handle;
}

void CloseFile(Handle file) {
    CloseHandle(file);
}

// Writes all of it or fails; `written` tells how much reached the file either way.
bool WriteAll(Handle file, const char* data, std::size_t size, std::size_t& written,
              bool& diskFull) {
    written = 0;
    while (written < size) {
        DWORD done = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size - written, 1u << 30));
        if (!WriteFile(file, data + written, chunk, &done, nullptr) || done == 0) {
            const DWORD error = GetLastError();
            diskFull = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
            return false;
        }
        written += done;
    }
    return true;
}

void CutBackTo(Handle file, uint64_t length) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(length);
    if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) SetEndOfFile(file);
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

// Emptied, or continued at its end; `length` is where the next line goes.
Handle CreateRegularFile(bool emptied, uint64_t& length) {
    const int fd = OpenNoFollow(O_CREAT);
    if (fd < 0) return kNoFile;
    // Emptied only once it is known to be a plain file of its own.
    const off_t end = !IsRegular(fd) ? -1 : emptied ? ftruncate(fd, 0) : lseek(fd, 0, SEEK_END);
    if (end < 0) {
        ::close(fd);
        return kNoFile;
    }
    length = static_cast<uint64_t>(end);
    return fd;
}

void CloseFile(Handle file) {
    ::close(file);
}

// Writes all of it or fails; `written` tells how much reached the file either way. The
// bytes go as they are: CR LF is written as it stands.
bool WriteAll(Handle file, const char* data, std::size_t size, std::size_t& written,
              bool& diskFull) {
    written = 0;
    while (written < size) {
        const ssize_t done = ::write(file, data + written, size - written);
        if (done > 0) {
            written += static_cast<std::size_t>(done);
        } else if (done < 0 && errno == EINTR) {
            continue;
        } else {
            diskFull = done < 0 && (errno == ENOSPC || errno == EDQUOT);
            return false;
        }
    }
    return true;
}

void CutBackTo(Handle file, uint64_t length) {
    if (ftruncate(file, static_cast<off_t>(length)) != 0) {
        // Nothing more to be done: the file is not written again in this session.
    }
}
#endif

// With LibraryLock() held.
void CloseTrace() {
    if (g_file != kNoFile) CloseFile(g_file);
    g_file = kNoFile;
    g_active = false;
}

// With LibraryLock() held. A group that does not fit is dropped whole, the file cut back to
// the whole lines before it, and tracing ends for the session: a line written after a gap
// would pass for the one that came next.
void WriteGroup(const char* data, std::size_t size) {
    std::size_t written = 0;
    bool diskFull = false;
    if (WriteAll(g_file, data, size, written, diskFull)) {
        g_length += size;
        return;
    }
    if (written > 0) CutBackTo(g_file, g_length);
    g_lost = diskFull ? kLostDiskFull : kLostWriteFailed;
    CloseTrace();
}

bool ContinuesAcrossSessions() {
    const char* value = std::getenv(XBR_TRACE_CONTINUE_VARIABLE);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

void Open() {
    const std::lock_guard<std::mutex> lock(LibraryLock());
    CloseTrace();
    ++g_session;
    if (ProbeRegularFile()) g_switchedOn = true;
    if (!g_switchedOn) return;
    uint64_t length = 0;
    g_file = CreateRegularFile(!(g_written && ContinuesAcrossSessions()), length);
    if (g_file == kNoFile) return;
    g_written = true;
    g_length = length;
    g_active = true;
    if (g_lost != nullptr) {
        const char* lost = g_lost;
        g_lost = nullptr;
        WriteGroup(lost, std::char_traits<char>::length(lost));
    }
}

void Close() {
    const std::lock_guard<std::mutex> lock(LibraryLock());
    CloseTrace();
}

bool Active() {
    return g_active.load(std::memory_order_relaxed);
}

bool Lines::Tracing() {
    if (state_ == State::kUndecided) {
        state_ = State::kOff;
        if (Active()) {
            const std::lock_guard<std::mutex> lock(LibraryLock());
            if (g_file != kNoFile) {
                state_ = State::kOn;
                session_ = g_session;
            }
        }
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
        if (g_file != kNoFile && g_session == session_) WriteGroup(text_.data(), text_.size());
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
