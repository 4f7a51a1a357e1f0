// One command exchange with a connected card, the XOR checksum and the stopwatch.
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include "DwordBridge.h"
#include "ServiceBinding.h"
#include "TraceFile.h"
#include "XbrPcScWin.h"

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

int64_t g_frequency = 0;
bool g_frequencyKnown = false;

}  // namespace

extern "C" {

XBR_API int32_t XBR_CALL PcSc_SR_WIN(SCARDHANDLE hCard, uint32_t dwProtocol, uint32_t REQReqLength,
                                     const uint8_t* pbSendBuffer, uint32_t /*dwRecvBufferSize*/,
                                     uint32_t* pcbRecvLength, uint8_t* pbRecvBuffer) {
    // The command is traced before anything is checked, so a failing call still shows
    // what was to be sent.
    trace::Line("PcSc_SR_WIN Enter, REQReqLength = %d\r\n", static_cast<int>(REQReqLength));
    trace::CommandBytes(pbSendBuffer, REQReqLength);
    trace::Line("\r\n");

    const SCARD_IO_REQUEST* pci = nullptr;
    if (dwProtocol == SCARD_PROTOCOL_T0) {
        pci = Service().t0Pci;
    } else if (dwProtocol == SCARD_PROTOCOL_T1) {
        pci = Service().t1Pci;
    } else {
        trace::Line("Xbr_SCardTransmit Return %s\r\n", ReturnCodeName(XBR_PCSC_PARAMETER_ERR));
        return XBR_PCSC_PARAMETER_ERR;
    }

    LONG rv;
    {
        // The capacity is the caller's length word; the size argument is not trusted.
        xbr::DwordBridge recvLength(pcbRecvLength);
        rv = Service().transmit(hCard, pci, pbSendBuffer, REQReqLength, nullptr, pbRecvBuffer,
                                recvLength.get());
    }
    if (rv != SCARD_S_SUCCESS) {
        trace::Line("Return %s lReturn = %Xh\r\n", ReturnCodeName(XBR_PCSC_SCARDTRANSMIT_ERR),
                    xbr::TraceCode(rv));
        return XBR_PCSC_SCARDTRANSMIT_ERR;
    }
    trace::Line("Xbr_SCardTransmit Return %s\r\n", ReturnCodeName(XBR_SUCCESS));
    trace::ResponseBytes(pbRecvBuffer, *pcbRecvLength);
    trace::Line("\r\n");
    return XBR_SUCCESS;
}

XBR_API uint8_t XBR_CALL CheckSum_WIN(uint32_t dwLength, const uint8_t* pbData) {
    // The first two bytes are always combined, whatever the length says.
    uint8_t sum = static_cast<uint8_t>(pbData[0] ^ pbData[1]);
    for (uint32_t i = 2; i < dwLength; ++i) sum = static_cast<uint8_t>(sum ^ pbData[i]);
    return sum;
}

XBR_API double XBR_CALL Zarnek_Time(int64_t* pliStart, int64_t* pliEnd, int32_t nMode) {
    if (!g_frequencyKnown) {
        g_frequencyKnown = CounterFrequency(&g_frequency);
        if (!g_frequencyKnown) return 0.0;
    }
    if (nMode == 1) {
        ReadCounter(pliStart);
        return 0.0;
    }
    ReadCounter(pliEnd);
    return static_cast<double>(*pliEnd - *pliStart) / static_cast<double>(g_frequency);
}

}  // extern "C"
