// The library without a usable service module: run with LD_LIBRARY_PATH pointing at a
// module that cannot be loaded or that lacks a name. Every export must then fail with
// its own code instead of crashing, before and after InitLibrary_WIN.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "XbrPcScWin.h"

namespace {

// Runs every export once with made-up handles; with no service loaded each must return its own
// error code, and ListReader_WIN must clear a count that starts at 7.
void ExpectEveryExportFails() {
    ReaderEntry entries[XBR_MAX_READERS] = {};
    XBR_READERSTATE states[XBR_MAX_READERS] = {};
    uint32_t count = 7;
    EXPECT_EQ(ListReader_WIN(1, entries, states, &count), XBR_PCSC_SCARDLISTREADERS_ERR);
    EXPECT_EQ(count, 0u);

    SCARDHANDLE card = 0;
    uint32_t protocol = 0, state = 0, atrLength = XBR_ATR_CAPACITY, namesLength = 16;
    uint8_t atr[XBR_ATR_CAPACITY] = {};
    char names[16] = {};
    EXPECT_EQ(InitReader_WIN(1, "Acme KVR480 00 00", &card, &protocol, &state, atr, &atrLength),
              XBR_PCSC_SCARDCONNECT_ERR);
    EXPECT_EQ(GetCardStatus_WIN(1, names, &namesLength, &protocol, &state, atr, &atrLength),
              XBR_PCSC_SCARDSTATUS_ERR);

    const uint8_t command[] = {0x00, 0xA4, 0x03, 0x00};
    uint8_t response[XBR_APDU_CAPACITY] = {};
    // Protocols 1 and 2 are the ones PcSc_SR_WIN accepts, so the failure seen is the transmit's
    // and not the parameter check's.
    for (uint32_t p : {1u, 2u}) {
        uint32_t length = sizeof response;
        EXPECT_EQ(PcSc_SR_WIN(1, p, 4, command, sizeof response, &length, response),
                  XBR_PCSC_SCARDTRANSMIT_ERR);
    }
    EXPECT_EQ(CloseReader_WIN(1), XBR_PCSC_SCARDDISCONNECT_ERR);
    // The earlier calls may have rewritten the ATR length, so it is set back to the capacity
    // before the reset.
    atrLength = XBR_ATR_CAPACITY;
    EXPECT_EQ(ResetCard_WIN(1, SCARD_RESET_CARD, &protocol, &state, atr, &atrLength),
              XBR_PCSC_SCARDRECONNECT_ERR);
    EXPECT_EQ(CloseLibrary_WIN(1), XBR_PCSC_SCARDRELEASECONTEXT_ERR);
}

TEST(WithoutService, ExportsFailCleanlyBeforeInitialisation) {
    ExpectEveryExportFails();
}

// The trace file must exist before InitLibrary_WIN for anything to be traced, so it is created
// first in a folder of its own.
TEST(WithoutService, InitialisationFailsAndIsTraced) {
    const auto previous = std::filesystem::current_path();
    char pattern[] = "/tmp/xbr-loading-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::filesystem::current_path(pattern);
    std::ofstream("PcScLog.txt", std::ios::binary).close();

    SCARDCONTEXT context = 0;
    // The load fails, yet the trace stream is opened, so every export called afterwards writes to
    // it.
    EXPECT_EQ(InitLibrary_WIN(&context), XBR_PCSC_GET_WINSCARD_DLL_ERR);
    ExpectEveryExportFails();  // ends with CloseLibrary_WIN, which completes the file

    std::ifstream in("PcScLog.txt", std::ios::binary);
    const std::string trace{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Every line ends in CRLF; a failure after a service call carries that call's code in hex with
    // an h suffix, and the failed listing traces only its entry.
    EXPECT_EQ(trace,
              "Return XBR_PCSC_GET_WINSCARD_DLL_ERR\r\n"
              "ListReader_WIN Enter\r\n"
              "InitReader_WIN Enter, ReaderName = Acme KVR480 00 00\r\n"
              "Return XBR_PCSC_SCARDCONNECT_ERR lReturn = 8010001Dh\r\n"
              "GetCardStatus_WIN Enter\r\n"
              "Return XBR_PCSC_SCARDSTATUS_ERR lReturn = 8010001Dh\r\n"
              "PcSc_SR_WIN Enter, REQReqLength = 4\r\n"
              "00 A4 03 00 \r\n"
              "Return XBR_PCSC_SCARDTRANSMIT_ERR lReturn = 8010001Dh\r\n"
              "PcSc_SR_WIN Enter, REQReqLength = 4\r\n"
              "00 A4 03 00 \r\n"
              "Return XBR_PCSC_SCARDTRANSMIT_ERR lReturn = 8010001Dh\r\n"
              "CloseReader_WIN Enter\r\n"
              "Return XBR_PCSC_SCARDDISCONNECT_ERR lReturn = 8010001Dh\r\n"
              "ResetCard_WIN Enter, dwInitialization = 1\r\n"
              "Return XBR_PCSC_SCARDRECONNECT_ERR lReturn = 8010001Dh\r\n"
              "CloseLibrary_WIN Enter\r\n");
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(pattern);
}

// These two exports make no service call, so they work while the module is unusable.
TEST(WithoutService, ChecksumAndStopwatchNeedNoService) {
    const uint8_t data[] = {0x61, 0x62, 0x63};
    EXPECT_EQ(CheckSum_WIN(3, data), 0x60);
    int64_t start = 0, end = 0;
    EXPECT_EQ(Zarnek_Time(&start, &end, 1), 0.0);
    EXPECT_GE(Zarnek_Time(&start, &end, 0), 0.0);
    EXPECT_GE(end, start);
}

}  // namespace
