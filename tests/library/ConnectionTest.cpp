// Connecting, exchanging and disconnecting: the arguments the service gets and what the
// caller gets back.
#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "LibraryFixture.h"

namespace {

// The fake is scripted before Open, so the connection and the status read inside InitReader_WIN
// report this reader, ATR, protocol and handle, and the test can check both what the caller
// receives and what the service was asked.
TEST_F(LibraryTest, PowerUpConnectsExclusivelyAndReturnsTheAtr) {
    fake_pcsc_add_reader("Acme KVR480 00 00", 1);
    const uint8_t atr[] = {0x3B, 0x0F, 0x00, 0x65, 0x46};
    fake_pcsc_set_atr(atr, sizeof atr);
    fake_pcsc_set_protocol(SCARD_PROTOCOL_T0);
    // A handle wider than 32 bits: the equality on the next assertions only holds if the library
    // keeps the full SCARDHANDLE width from SCardConnect through to the caller.
    fake_pcsc_set_card_handle(static_cast<SCARDHANDLE>(0x7ABC00000042));
    const SCARDCONTEXT context = Open();

    PowerUp up;
    ASSERT_EQ(up.Run(context), XBR_SUCCESS);
    EXPECT_EQ(up.card, static_cast<SCARDHANDLE>(0x7ABC00000042)) << "handles are never cut";
    EXPECT_EQ(up.protocol, static_cast<uint32_t>(SCARD_PROTOCOL_T0));
    // The caller must receive exactly these three state bits combined.
    EXPECT_EQ(up.state, static_cast<uint32_t>(SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE));
    ASSERT_EQ(up.atrLength, sizeof atr);
    EXPECT_EQ(0, std::memcmp(up.atr, atr, sizeof atr));

    const FakeCallRecord* connect = fake_pcsc_record(FAKE_CONNECT);
    EXPECT_EQ(connect->context, context);
    EXPECT_STREQ(connect->reader, "Acme KVR480 00 00");
    EXPECT_EQ(connect->share_mode, static_cast<DWORD>(SCARD_SHARE_EXCLUSIVE));
    // The library offers both T0 and T1 and leaves the choice to the service; the protocol the
    // fake was told to pick comes back in up.protocol.
    EXPECT_EQ(connect->preferred_protocols,
              static_cast<DWORD>(SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1));
    const FakeCallRecord* status = fake_pcsc_record(FAKE_STATUS);
    EXPECT_EQ(status->card, up.card);
    // A power-up always reads the status right after connecting, with a reader-name capacity of
    // 200 and the caller's ATR capacity.
    EXPECT_EQ(status->length_in, 200u);
    EXPECT_EQ(status->atr_length_in, static_cast<DWORD>(XBR_ATR_CAPACITY));
}

// With SCardConnect scripted to fail, the handle must stay 0 and the status read must never run,
// so the caller is left with no half-open connection to release.
TEST_F(LibraryTest, ARefusedPowerUpLeavesNoConnection) {
    fake_pcsc_set_result(FAKE_CONNECT, SCARD_E_SHARING_VIOLATION);
    const SCARDCONTEXT context = Open();
    PowerUp up;
    EXPECT_EQ(up.Run(context), XBR_PCSC_SCARDCONNECT_ERR);
    EXPECT_EQ(up.card, 0);
    EXPECT_EQ(fake_pcsc_record(FAKE_STATUS)->count, 0u);
}

// Handle 9 was never connected and the fake accepts it, so this checks only how arguments are
// routed: the name capacity comes from namesLength (64), and the protocol and state land in the
// fourth and fifth parameters.
TEST_F(LibraryTest, CardStatusGivesProtocolAsFourthAndStateAsFifth) {
    Open();
    fake_pcsc_set_protocol(SCARD_PROTOCOL_T1);
    char names[64] = {};
    uint32_t namesLength = sizeof names, protocol = 0, state = 0, atrLength = XBR_ATR_CAPACITY;
    uint8_t atr[XBR_ATR_CAPACITY] = {};
    ASSERT_EQ(GetCardStatus_WIN(9, names, &namesLength, &protocol, &state, atr, &atrLength),
              XBR_SUCCESS);
    EXPECT_EQ(protocol, static_cast<uint32_t>(SCARD_PROTOCOL_T1));
    EXPECT_EQ(state, static_cast<uint32_t>(SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE));
    EXPECT_EQ(fake_pcsc_record(FAKE_STATUS)->card, 9);
    EXPECT_EQ(fake_pcsc_record(FAKE_STATUS)->length_in, 64u);
}

// Disconnect must pass SCARD_LEAVE_CARD so the card keeps its power and state; the wide handle
// again checks that nothing is cut.
TEST_F(LibraryTest, PowerDownLeavesTheCardAsItIs) {
    Open();
    EXPECT_EQ(CloseReader_WIN(static_cast<SCARDHANDLE>(0x7ABC00000042)), XBR_SUCCESS);
    EXPECT_EQ(fake_pcsc_record(FAKE_DISCONNECT)->card, static_cast<SCARDHANDLE>(0x7ABC00000042));
    EXPECT_EQ(fake_pcsc_record(FAKE_DISCONNECT)->disposition, static_cast<DWORD>(SCARD_LEAVE_CARD));
}

// Pairs a protocol with the exported name of the protocol block the library must pass for it.
struct ExchangeCase {
    uint32_t protocol;
    const char* pciName;
};

// The service module's own protocol block, as the library resolves it (the executable may
// hold a relocated copy under the same name).
const void* ServiceSymbol(const char* name) {
    // RTLD_NOLOAD returns a module only if it is already loaded, which here is the fake linked
    // into this executable; if it is not loaded the result is null and the ASSERT before the
    // comparison fails instead of crashing.
    void* module = dlopen("libpcsclite.so.1", RTLD_NOW | RTLD_NOLOAD);
    return module != nullptr ? dlsym(module, name) : nullptr;
}

TEST_F(LibraryTest, ExchangeUsesTheProtocolsBlockAndTheCallersCapacity) {
    Open();
    const uint8_t command[] = {0x00, 0xB2, 0x01, 0x04, 0x40};
    for (const ExchangeCase& c : {ExchangeCase{SCARD_PROTOCOL_T0, "g_rgSCardT0Pci"},
                                  ExchangeCase{SCARD_PROTOCOL_T1, "g_rgSCardT1Pci"}}) {
        // The card's error status is the caller's to judge: the exchange itself succeeded.
        const uint8_t answer[] = {0x6A, 0x82};
        fake_pcsc_push_response(answer, sizeof answer);
        uint8_t response[XBR_APDU_CAPACITY] = {};
        // The length word (100) differs on purpose from the capacity argument (9999); the
        // length_in check shows that the receive length handed to SCardTransmit comes from the
        // word.
        uint32_t length = 100;
        ASSERT_EQ(PcSc_SR_WIN(5, c.protocol, sizeof command, command, 9999, &length, response),
                  XBR_SUCCESS);
        EXPECT_EQ(length, 2u);
        EXPECT_EQ(response[0], 0x6A);
        EXPECT_EQ(response[1], 0x82);
        const FakeCallRecord* transmit = fake_pcsc_record(FAKE_TRANSMIT);
        ASSERT_NE(ServiceSymbol(c.pciName), nullptr);
        EXPECT_EQ(transmit->pci, ServiceSymbol(c.pciName));
        // No receive protocol block is passed.
        EXPECT_EQ(transmit->recv_pci, nullptr);
        EXPECT_EQ(transmit->card, 5);
        EXPECT_EQ(transmit->length_in, 100u) << "capacity comes from the length word";
        std::size_t sentLength = 0;
        const unsigned char* sent = fake_pcsc_last_command(&sentLength);
        ASSERT_EQ(sentLength, sizeof command);
        EXPECT_EQ(0, std::memcmp(sent, command, sizeof command));
    }
}

// A 66-byte response against a length word of 10: the fake refuses with
// SCARD_E_INSUFFICIENT_BUFFER and writes the size it needed, 66, into the word, and the caller
// must see that value.
TEST_F(LibraryTest, AResponseLargerThanTheCapacityFailsTheExchange) {
    Open();
    const uint8_t command[] = {0x00, 0xB2, 0x01, 0x04, 0x40};
    uint8_t answer[66] = {};
    answer[64] = 0x90;
    fake_pcsc_push_response(answer, sizeof answer);
    uint8_t response[XBR_APDU_CAPACITY] = {};
    uint32_t length = 10;
    EXPECT_EQ(PcSc_SR_WIN(5, SCARD_PROTOCOL_T1, sizeof command, command, XBR_APDU_CAPACITY, &length,
                          response),
              XBR_PCSC_SCARDTRANSMIT_ERR);
    EXPECT_EQ(length, 66u) << "the length word holds what the service left";
}

// Worked values: 61^62^63 = 60 and 61^62 = 03; with length 1 the result is still 03, so two bytes
// are read whenever the length is above zero. For the six bytes: FF^0F = F0, ^F0 = 00, ^55 = 55,
// ^AA = FF, ^01 = FE.
TEST(CheckSum, XorOfTheBlockAndAlwaysOfTheFirstTwoBytes) {
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    EXPECT_EQ(CheckSum_WIN(3, abc), 0x60);
    EXPECT_EQ(CheckSum_WIN(2, abc), 0x03);
    EXPECT_EQ(CheckSum_WIN(1, abc), 0x03);
    EXPECT_EQ(CheckSum_WIN(0, abc), 0x00) << "an empty block is not read";
    const uint8_t many[] = {0xFF, 0x0F, 0xF0, 0x55, 0xAA, 0x01};
    EXPECT_EQ(CheckSum_WIN(6, many), 0xFE);
}

// Mode 1 stores a start mark and returns 0.0; any other mode stores a mark in end and returns (end
// - start) / 1e9, so the marks count nanoseconds.
TEST(Stopwatch, StartsAtZeroAndReadsElapsedSeconds) {
    int64_t start = 0, end = 0;
    EXPECT_EQ(Zarnek_Time(&start, &end, 1), 0.0);
    EXPECT_NE(start, 0);
    EXPECT_EQ(end, 0) << "starting reads only the start mark";
    const auto before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const double seconds = Zarnek_Time(&start, &end, 0);
    const double outside =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    EXPECT_GE(seconds, 0.030);
    // The reading may not exceed the time measured around it, with one millisecond of slack for
    // clock granularity.
    EXPECT_LE(seconds, outside + 0.001);
    EXPECT_EQ(static_cast<double>(end - start) / 1e9, seconds);
    // Any mode other than 1 reads; the start mark stays.
    const int64_t firstStart = start;
    EXPECT_GE(Zarnek_Time(&start, &end, 7), seconds);
    EXPECT_EQ(start, firstStart);
}

}  // namespace

namespace {

// Closing and opening again must establish a fresh context: the second Open returns the handle
// scripted after the first close, and the fake counts two establishments.
TEST_F(LibraryTest, TheLibraryCanBeOpenedAgainAfterClosing) {
    fake_pcsc_set_context_handle(11);
    const SCARDCONTEXT first = Open();
    ASSERT_EQ(CloseLibrary_WIN(first), XBR_SUCCESS);
    fake_pcsc_set_context_handle(12);
    const SCARDCONTEXT second = Open();
    EXPECT_EQ(second, 12);
    EXPECT_EQ(fake_pcsc_record(FAKE_ESTABLISH_CONTEXT)->count, 2u);
    EXPECT_EQ(CloseLibrary_WIN(second), XBR_SUCCESS);
}

}  // namespace
