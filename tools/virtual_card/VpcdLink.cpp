/*
 * Carries the card's side of a loopback TCP link on which every message is a 2-byte big-endian
 * length followed by that many bytes. connect leaves an open socket in fd_, which receive and send
 * then use until close or the destructor releases it and resets fd_ to -1. Every blocking wait
 * goes through the shared SignalGate, so a stop request ends a connect retry or a pending read
 * with Result::Stop. receive reads the header and then the body through readExact, and send writes
 * one whole frame.
 */
#include "VpcdLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qel::vcard {
namespace {

constexpr std::size_t kLengthBytes = 2;
// The largest length the 2-byte header can hold (65535); send refuses anything longer.
constexpr std::size_t kMaxMessage = 0xFFFF;
constexpr auto kRetryInterval = std::chrono::milliseconds(20);

}  // namespace

VpcdLink::~VpcdLink() {
    close();
}

void VpcdLink::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

VpcdLink::Result VpcdLink::connect(std::uint16_t port, std::chrono::milliseconds patience,
                                   std::string& error) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Each attempt uses a fresh socket, because the one whose connect failed is closed at
        // once.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) break;
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return Result::Ok;
        }
        const int cause = errno;
        close();
        // Only a refusal (no listener yet) is retried. For example, with a patience of 1000 ms,
        // tries come about every 20 ms until the deadline passes, and any other errno fails at
        // once.
        if (cause != ECONNREFUSED || std::chrono::steady_clock::now() >= deadline) {
            error = std::strerror(cause);
            return Result::Error;
        }
        // Waits out the retry interval with no descriptor to watch, ending early if the gate
        // signals a stop.
        if (gate_.wait(-1, kRetryInterval) == SignalGate::Wake::Stop) return Result::Stop;
    }
    // Reached only when socket() itself fails, so errno is the value that call set.
    error = std::strerror(errno);
    return Result::Error;
}

VpcdLink::Result VpcdLink::readExact(std::uint8_t* into, std::size_t count) {
    while (count > 0) {
        switch (gate_.wait(fd_, std::chrono::milliseconds(-1))) {
            case SignalGate::Wake::Stop:
                return Result::Stop;
            case SignalGate::Wake::Error:
                return Result::Error;
            case SignalGate::Wake::Timeout:
                // A timeout is not an error here; the loop simply waits again.
                continue;
            case SignalGate::Wake::Ready:
                break;
        }
        // vpcd writes length and body in two send() calls; without an immediate ACK the
        // second one waits for the peer's delayed-ACK timer, about 40 ms per command.
        // Linux clears the flag again after use, so it is set before every read.
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        const ssize_t got = ::recv(fd_, into, count, 0);
        if (got == 0) return Result::Closed;
        if (got < 0) {
            // An interrupted or not-yet-ready read goes back to the gate's wait instead of
            // failing.
            if (errno == EINTR || errno == EAGAIN) continue;
            // A reset by the peer is reported like an orderly close.
            return errno == ECONNRESET ? Result::Closed : Result::Error;
        }
        into += got;
        count -= static_cast<std::size_t>(got);
    }
    return Result::Ok;
}

VpcdLink::Result VpcdLink::receive(Bytes& message) {
    std::uint8_t header[kLengthBytes];
    if (const auto result = readExact(header, kLengthBytes); result != Result::Ok) return result;
    // Length from the header. For example, bytes 0x01 0x05 give 261. A length of 0 yields an empty
    // message, because readExact returns Ok without reading.
    message.resize(static_cast<std::size_t>((header[0] << 8) | header[1]));
    return readExact(message.data(), message.size());
}

VpcdLink::Result VpcdLink::send(std::span<const std::uint8_t> message) {
    // Rejected before any byte is written, so the stream keeps its framing.
    if (message.size() > kMaxMessage) return Result::Error;
    Bytes frame{static_cast<std::uint8_t>(message.size() >> 8),
                static_cast<std::uint8_t>(message.size() & 0xFF)};
    frame.insert(frame.end(), message.begin(), message.end());
    std::size_t sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, reported as Closed, instead of a
        // signal.
        const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EPIPE || errno == ECONNRESET ? Result::Closed : Result::Error;
        }
        sent += static_cast<std::size_t>(n);
    }
    return Result::Ok;
}

}  // namespace qel::vcard
