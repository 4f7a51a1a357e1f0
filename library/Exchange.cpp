// One command exchange with a connected card, the XOR checksum and the stopwatch.
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include <atomic>

#include "DwordBridge.h"
#include "ServiceBinding.h"
#include "TraceFile.h"
#include "XbrPcScWin.h"
#include "XbrReturnCodeNames.h"

using xbr::ReturnCodeName;
using xbr::Service;
namespace trace = xbr::trace;

namespace {

#ifdef _WIN32
bool CounterFrequency(int64_t* frequency) {
    LARGE_INTEGER value;
    if (!QueryPerformanceFrequency(&value)) return false;
    *frequency = value.QuadPart;
    return true;
}
void ReadCounter(int64_t* counter) {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    *counter = value.QuadPart;
}
#else
// The monotonic clock read in nanoseconds is a counter of fixed frequency.
bool CounterFrequency(int64_t* frequency) {
    timespec resolution{};
    if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0) return false;
    *frequency = 1000000000;
    return true;
}
void ReadCounter(int64_t* counter) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    *counter = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
#endif

// Ticks per second, 0 until a call has obtained it; any thread may be the first.
std::atomic<int64_t> g_frequency{0};

// Every response ends with the status bytes SW1 SW2.
constexpr DWORD kStatusWordLength = 2;

}  // namespace

extern "C" {

XBR_API int32_t XBR_CALL PcSc_SR_WIN(SCARDHANDLE hCard, XBR_DWORD dwProtocol,
                                     XBR_DWORD REQReqLength, const uint8_t* pbSendBuffer,
                                     XBR_DWORD /*dwRecvBufferSize*/, XBR_DWORD* pcbRecvLength,
                                     uint8_t* pbRecvBuffer) {
    const xbr::ServiceTable service = Service();
    trace::Lines lines;
    // The command is traced before anything else is checked, so a failing call still shows
    // what was to be sent.
    lines.Line("PcSc_SR_WIN Enter, REQReqLength = %d\r\n", static_cast<int>(REQReqLength));
    if (pbSendBuffer == nullptr) {
        lines.NullArgument(XBR_PCSC_PARAMETER_ERR, "pbSendBuffer");
        return XBR_PCSC_PARAMETER_ERR;
    }
    lines.CommandBytes(pbSendBuffer, REQReqLength);
    if (pcbRecvLength == nullptr || pbRecvBuffer == nullptr) {
        lines.NullArgument(XBR_PCSC_PARAMETER_ERR,
                           pcbRecvLength == nullptr ? "pcbRecvLength" : "pbRecvBuffer");
        return XBR_PCSC_PARAMETER_ERR;
    }

    const SCARD_IO_REQUEST* pci = nullptr;
    if (dwProtocol == SCARD_PROTOCOL_T0) {
        pci = service.g_rgSCardT0Pci;
    } else if (dwProtocol == SCARD_PROTOCOL_T1) {
        pci = service.g_rgSCardT1Pci;
    } else {
        lines.Line("Xbr_SCardTransmit Return %s\r\n", ReturnCodeName(XBR_PCSC_PARAMETER_ERR));
        return XBR_PCSC_PARAMETER_ERR;
    }

    // The capacity is the caller's length word; the size argument is not trusted.
    xbr::DwordBridge recvLength(pcbRecvLength);
    const DWORD capacity = recvLength.value();
    // The command goes to the file before the exchange: a card that never answers leaves
    // the exchange waiting for good, and the trace then shows what it waits on.
    lines.Flush();
    const LONG rv = service.SCardTransmit(hCard, pci, pbSendBuffer, REQReqLength, nullptr,
                                          pbRecvBuffer, recvLength.get());
    // The length word holds what the service left in it, also when the exchange failed.
    recvLength.Commit();
    if (rv != SCARD_S_SUCCESS) {
        lines.Line("Return %s lReturn = %Xh\r\n", ReturnCodeName(XBR_PCSC_SCARDTRANSMIT_ERR),
                   xbr::TraceCode(rv));
        return XBR_PCSC_SCARDTRANSMIT_ERR;
    }
    const DWORD received = recvLength.value();
    if (received < kStatusWordLength) {
        // A card that left in the middle of a command: vpcd answers with nothing and success.
        lines.Line("Return %s, response length = %u, no SW1 SW2\r\n",
                   ReturnCodeName(XBR_PCSC_SCARDTRANSMIT_ERR), static_cast<unsigned>(received));
        return XBR_PCSC_SCARDTRANSMIT_ERR;
    }
    if (received > capacity) {
        // The caller would read bytes that were never written.
        lines.Line("Return %s, response length = %u, capacity = %u\r\n",
                   ReturnCodeName(XBR_PCSC_SCARDTRANSMIT_ERR), static_cast<unsigned>(received),
                   static_cast<unsigned>(capacity));
        return XBR_PCSC_SCARDTRANSMIT_ERR;
    }
    lines.Line("Xbr_SCardTransmit Return %s\r\n", ReturnCodeName(XBR_SUCCESS));
    lines.ResponseBytes(pbRecvBuffer, received);
    return XBR_SUCCESS;
}

XBR_API uint8_t XBR_CALL CheckSum_WIN(XBR_DWORD dwLength, const uint8_t* pbData) {
    // An empty block has nothing to combine and is not read.
    if (pbData == nullptr || dwLength == 0) return 0;
    // The first two bytes are always combined, whatever the length says.
    uint8_t sum = static_cast<uint8_t>(pbData[0] ^ pbData[1]);
    for (uint32_t i = 2; i < dwLength; ++i) sum = static_cast<uint8_t>(sum ^ pbData[i]);
    return sum;
}

XBR_API double XBR_CALL Zarnek_Time(int64_t* pliStart, int64_t* pliEnd, int32_t nMode) {
    if (pliStart == nullptr || (nMode != 1 && pliEnd == nullptr)) return 0.0;
    int64_t frequency = g_frequency.load();
    if (frequency == 0) {
        if (!CounterFrequency(&frequency)) return 0.0;
        g_frequency.store(frequency);
    }
    if (nMode == 1) {
        ReadCounter(pliStart);
        return 0.0;
    }
    ReadCounter(pliEnd);
    return static_cast<double>(*pliEnd - *pliStart) / static_cast<double>(frequency);
}

}  // extern "C"
