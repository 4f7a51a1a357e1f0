// The trace file, compared whole: operators' log readers depend on every byte of it.
#include "LibraryFixture.h"

namespace {

// A VERIFY command: INS 20 with a length byte of 8 and eight data bytes, which the trace must
// mask.
const uint8_t kVerify[] = {0x00, 0x20, 0x00, 0x10, 0x08, 0x34, 0x37,
                           0x32, 0x30, 0x35, 0x39, 0x33, 0x38};
const uint8_t kSelectPf[] = {0x00, 0xA4, 0x03, 0x00};

// Sends on a fixed handle with the whole APDU capacity as both capacity and length word; the
// response is dropped, since only the trace and the code are checked.
int32_t Send(const uint8_t* command, uint32_t length, uint32_t protocol = SCARD_PROTOCOL_T1) {
    uint8_t response[XBR_APDU_CAPACITY] = {};
    uint32_t responseLength = sizeof response;
    return PcSc_SR_WIN(0x5A5A0001, protocol, length, command, sizeof response, &responseLength,
                       response);
}

// A listing traces each record's three name fields under its index, then each reader's event and
// current state; the current state is 0 for every reader because the listing asks with
// SCARD_STATE_UNAWARE.
TEST_F(LibraryTest, TraceOfOpeningListingAndClosing) {
    CreateTraceFile();
    fake_pcsc_add_reader("Acme KVR480 00 00", 0);
    fake_pcsc_add_reader("Acme KVR480 00 01", 1);
    const SCARDCONTEXT context = Open();
    ReaderEntry entries[XBR_MAX_READERS] = {};
    XBR_READERSTATE states[XBR_MAX_READERS] = {};
    uint32_t count = 0;
    ASSERT_EQ(ListReader_WIN(context, entries, states, &count), XBR_SUCCESS);
    ASSERT_EQ(CloseLibrary_WIN(context), XBR_SUCCESS);

    // Opening traces the load and the context, and closing traces only its entry.
    EXPECT_EQ(ReadTraceFile(),
              "LoadLibrary WINSCARD.DLL Success\r\n"
              "Xbr_SCardEstablishContext Return XBR_SUCCESS\r\n"
              "ListReader_WIN Enter\r\n"
              "0 manufacturerID = Acme\r\n"
              "0 slotDescription = KVR480 00 \r\n"
              "0 szReader = Acme KVR480 00 00\r\n"
              "1 manufacturerID = Acme\r\n"
              "1 slotDescription = KVR480 00 \r\n"
              "1 szReader = Acme KVR480 00 01\r\n"
              "Acme KVR480 00 00 dwEventState = 10012, dwCurrentState = 0\r\n"
              "Acme KVR480 00 01 dwEventState = 10022, dwCurrentState = 0\r\n"
              "CloseLibrary_WIN Enter\r\n");
}

// One session drives each exit of PcSc_SR_WIN, GetCardStatus_WIN, CloseReader_WIN and
// InitReader_WIN, setting and restoring scripted results between calls so each call sees exactly
// one result.
TEST_F(LibraryTest, TraceOfACardSession) {
    CreateTraceFile();
    fake_pcsc_add_reader("Acme KVR480 00 00", 1);
    const SCARDCONTEXT context = Open();

    PowerUp up;
    ASSERT_EQ(up.Run(context), XBR_SUCCESS);
    const uint8_t record[] = {0x31, 0x32, 0x0A, 0x90, 0x00};
    fake_pcsc_push_response(record, sizeof record);
    // Only the eight VERIFY data bytes become ** in the trace; the header and the response 31 32
    // 0A 90 00 are written in hex.
    EXPECT_EQ(Send(kVerify, sizeof kVerify), XBR_SUCCESS);
    // RAW is refused before SCardTransmit, yet its trace line uses the Xbr_SCardTransmit form with
    // XBR_PCSC_PARAMETER_ERR.
    EXPECT_EQ(Send(kSelectPf, sizeof kSelectPf, SCARD_PROTOCOL_RAW), XBR_PCSC_PARAMETER_ERR);
    fake_pcsc_set_result(FAKE_TRANSMIT, SCARD_W_REMOVED_CARD);
    EXPECT_EQ(Send(kSelectPf, sizeof kSelectPf), XBR_PCSC_SCARDTRANSMIT_ERR);

    char names[200] = {};
    uint32_t namesLength = sizeof names;
    fake_pcsc_set_result(FAKE_STATUS, SCARD_W_REMOVED_CARD);
    // SCARD_W_REMOVED_CARD from SCardStatus still gives XBR_SUCCESS, traced under the service
    // code's own name, while SCARD_E_NO_SMARTCARD on the next call is an error whose code is
    // traced in hex.
    EXPECT_EQ(GetCardStatus_WIN(up.card, names, &namesLength, &up.protocol, &up.state, up.atr,
                                &up.atrLength),
              XBR_SUCCESS);
    fake_pcsc_set_result(FAKE_STATUS, SCARD_E_NO_SMARTCARD);
    EXPECT_EQ(GetCardStatus_WIN(up.card, names, &namesLength, &up.protocol, &up.state, up.atr,
                                &up.atrLength),
              XBR_PCSC_SCARDSTATUS_ERR);
    fake_pcsc_set_result(FAKE_STATUS, SCARD_S_SUCCESS);
    EXPECT_EQ(GetCardStatus_WIN(up.card, names, &namesLength, &up.protocol, &up.state, up.atr,
                                &up.atrLength),
              XBR_SUCCESS);
    fake_pcsc_set_result(FAKE_DISCONNECT, SCARD_E_INVALID_HANDLE);
    EXPECT_EQ(CloseReader_WIN(up.card), XBR_PCSC_SCARDDISCONNECT_ERR);
    fake_pcsc_set_result(FAKE_DISCONNECT, SCARD_S_SUCCESS);
    EXPECT_EQ(CloseReader_WIN(up.card), XBR_SUCCESS);
    fake_pcsc_set_result(FAKE_CONNECT, SCARD_E_SHARING_VIOLATION);
    EXPECT_EQ(up.Run(context), XBR_PCSC_SCARDCONNECT_ERR);
    fake_pcsc_set_result(FAKE_CONNECT, SCARD_S_SUCCESS);
    fake_pcsc_set_result(FAKE_STATUS, SCARD_E_INSUFFICIENT_BUFFER);
    // The connection succeeds but the status read fails, so InitReader_WIN returns the status
    // error, and the trace carries the scripted code as 80100008h.
    EXPECT_EQ(up.Run(context), XBR_PCSC_SCARDSTATUS_ERR);
    CloseLibrary_WIN(context);

    EXPECT_EQ(ReadTraceFile(),
              "LoadLibrary WINSCARD.DLL Success\r\n"
              "Xbr_SCardEstablishContext Return XBR_SUCCESS\r\n"
              "InitReader_WIN Enter, ReaderName = Acme KVR480 00 00\r\n"
              "Xbr_SCardStatus Return XBR_SUCCESS\r\n"
              "PcSc_SR_WIN Enter, REQReqLength = 13\r\n"
              "00 20 00 10 08 ** ** ** ** ** ** ** ** \r\n"
              "Xbr_SCardTransmit Return XBR_SUCCESS\r\n"
              "31 32 0A 90 00 \r\n"
              "PcSc_SR_WIN Enter, REQReqLength = 4\r\n"
              "00 A4 03 00 \r\n"
              "Xbr_SCardTransmit Return XBR_PCSC_PARAMETER_ERR\r\n"
              "PcSc_SR_WIN Enter, REQReqLength = 4\r\n"
              "00 A4 03 00 \r\n"
              "Return XBR_PCSC_SCARDTRANSMIT_ERR lReturn = 80100069h\r\n"
              "GetCardStatus_WIN Enter\r\n"
              "SCardStatus Return SCARD_W_REMOVED_CARD\r\n"
              "GetCardStatus_WIN Enter\r\n"
              "Return XBR_PCSC_SCARDSTATUS_ERR lReturn = 8010000Ch\r\n"
              "GetCardStatus_WIN Enter\r\n"
              "GetCardStatus_WIN Return XBR_SUCCESS\r\n"
              "CloseReader_WIN Enter\r\n"
              "Return XBR_PCSC_SCARDDISCONNECT_ERR lReturn = 80100003h\r\n"
              "CloseReader_WIN Enter\r\n"
              "Xbr_SCardDisconnect Return XBR_SUCCESS\r\n"
              "InitReader_WIN Enter, ReaderName = Acme KVR480 00 00\r\n"
              "Return XBR_PCSC_SCARDCONNECT_ERR lReturn = 8010000Bh\r\n"
              "InitReader_WIN Enter, ReaderName = Acme KVR480 00 00\r\n"
              "Return XBR_PCSC_SCARDSTATUS_ERR lReturn = 80100008h\r\n"
              "CloseLibrary_WIN Enter\r\n");
}

// Each successful reset traces the ATR the fake reports at that moment: first its default, then
// the one scripted just before the second reset.
TEST_F(LibraryTest, TraceOfResets) {
    CreateTraceFile();
    fake_pcsc_add_reader("Acme KVR480 00 00", 1);
    const SCARDCONTEXT context = Open();
    PowerUp up;
    ASSERT_EQ(up.Run(context), XBR_SUCCESS);
    const auto reset = [&up](uint32_t initialization) {
        up.atrLength = XBR_ATR_CAPACITY;
        return ResetCard_WIN(up.card, initialization, &up.protocol, &up.state, up.atr,
                             &up.atrLength);
    };
    EXPECT_EQ(reset(SCARD_RESET_CARD), XBR_SUCCESS);
    const uint8_t t0Atr[] = {0x3B, 0x02, 0x14, 0x50};
    fake_pcsc_set_atr(t0Atr, sizeof t0Atr);
    EXPECT_EQ(reset(SCARD_UNPOWER_CARD), XBR_SUCCESS);
    // A null ATR length word is refused before the service is called, and the trace names the
    // argument.
    EXPECT_EQ(ResetCard_WIN(up.card, SCARD_RESET_CARD, &up.protocol, &up.state, up.atr, nullptr),
              XBR_PCSC_PARAMETER_ERR);
    // SCARD_LEAVE_CARD, traced as 0, is not a reset and is refused as a parameter error.
    EXPECT_EQ(reset(SCARD_LEAVE_CARD), XBR_PCSC_PARAMETER_ERR);
    fake_pcsc_set_result(FAKE_RECONNECT, SCARD_W_REMOVED_CARD);
    EXPECT_EQ(reset(SCARD_UNPOWER_CARD), XBR_PCSC_SCARDRECONNECT_ERR);
    fake_pcsc_set_result(FAKE_RECONNECT, SCARD_S_SUCCESS);
    fake_pcsc_set_result(FAKE_STATUS, SCARD_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(reset(SCARD_RESET_CARD), XBR_PCSC_SCARDSTATUS_ERR);
    CloseLibrary_WIN(context);

    EXPECT_EQ(ReadTraceFile(),
              "LoadLibrary WINSCARD.DLL Success\r\n"
              "Xbr_SCardEstablishContext Return XBR_SUCCESS\r\n"
              "InitReader_WIN Enter, ReaderName = Acme KVR480 00 00\r\n"
              "Xbr_SCardStatus Return XBR_SUCCESS\r\n"
              "ResetCard_WIN Enter, dwInitialization = 1\r\n"
              "Xbr_SCardReconnect Return XBR_SUCCESS\r\n"
              "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A \r\n"
              "ResetCard_WIN Enter, dwInitialization = 2\r\n"
              "Xbr_SCardReconnect Return XBR_SUCCESS\r\n"
              "3B 02 14 50 \r\n"
              "ResetCard_WIN Enter, dwInitialization = 1\r\n"
              "Return XBR_PCSC_PARAMETER_ERR, pcbAtrLen = NULL\r\n"
              "ResetCard_WIN Enter, dwInitialization = 0\r\n"
              "Return XBR_PCSC_PARAMETER_ERR, dwInitialization = 0\r\n"
              "ResetCard_WIN Enter, dwInitialization = 2\r\n"
              "Return XBR_PCSC_SCARDRECONNECT_ERR lReturn = 80100069h\r\n"
              "ResetCard_WIN Enter, dwInitialization = 1\r\n"
              "Return XBR_PCSC_SCARDSTATUS_ERR lReturn = 80100008h\r\n"
              "CloseLibrary_WIN Enter\r\n");
}

// The module loads, so only the context step fails, and its line carries the scripted code in hex.
TEST_F(LibraryTest, TraceOfAContextThatCannotBeEstablished) {
    CreateTraceFile();
    fake_pcsc_set_result(FAKE_ESTABLISH_CONTEXT, SCARD_E_NO_SERVICE);
    SCARDCONTEXT context = 0;
    EXPECT_EQ(InitLibrary_WIN(&context), XBR_PCSC_SCARDESTABLISHCONTEXT_ERR);
    // The stream stays open after this failure; closing the library completes the file.
    CloseLibrary_WIN(context);
    EXPECT_EQ(ReadTraceFile(),
              "LoadLibrary WINSCARD.DLL Success\r\n"
              "Return XBR_PCSC_SCARDESTABLISHCONTEXT_ERR lReturn = 8010001Dh\r\n"
              "CloseLibrary_WIN Enter\r\n");
}

// Masking depends on the command being VERIFY with data: INS B2 is printed whole, a five-byte
// VERIFY header has no data to mask, and a 300-byte command is printed on one line without being
// cut.
TEST_F(LibraryTest, EveryCommandByteIsTracedAndOnlyVerifyDataIsMasked) {
    CreateTraceFile();
    Open();
    // Not VERIFY (INS B2), a short VERIFY header, and a long command.
    const uint8_t read[] = {0x00, 0xB2, 0x01, 0x04, 0x40, 0xAB};
    const uint8_t verifyHeader[] = {0x00, 0x20, 0x00, 0x10, 0x08};
    uint8_t longCommand[300];
    for (std::size_t i = 0; i < sizeof longCommand; ++i) longCommand[i] = static_cast<uint8_t>(i);
    Send(read, sizeof read);
    Send(verifyHeader, sizeof verifyHeader);
    Send(longCommand, sizeof longCommand);
    // The close completes the trace file before it is read.
    CloseLibrary_WIN(0);

    // Builds the expected line: each byte as two uppercase hex digits and a space, 00 to FF and
    // then 00 to 2B for the 300 bytes.
    std::string longLine;
    char hex[4];
    for (std::size_t i = 0; i < sizeof longCommand; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned>(longCommand[i]));
        longLine += hex;
    }
    const std::string trace = ReadTraceFile();
    // Searched rather than compared whole, since only the lines of these three commands matter
    // here.
    EXPECT_NE(trace.find("REQReqLength = 6\r\n00 B2 01 04 40 AB \r\n"), std::string::npos);
    EXPECT_NE(trace.find("REQReqLength = 5\r\n00 20 00 10 08 \r\n"), std::string::npos);
    EXPECT_NE(trace.find("REQReqLength = 300\r\n" + longLine + "\r\n"), std::string::npos);
}

// After one traced session the file is deleted; the next Open recreates it, so tracing stays on
// once it has been seen.
TEST_F(LibraryTest, TracingOnceOnRecreatesADeletedFileAtTheNextOpen) {
    CreateTraceFile();
    CloseLibrary_WIN(Open());
    ASSERT_TRUE(std::filesystem::remove("PcScLog.txt"));
    const SCARDCONTEXT context = Open();
    EXPECT_TRUE(TraceFileExists());
    CloseLibrary_WIN(context);
    EXPECT_EQ(ReadTraceFile(),
              "LoadLibrary WINSCARD.DLL Success\r\n"
              "Xbr_SCardEstablishContext Return XBR_SUCCESS\r\n"
              "CloseLibrary_WIN Enter\r\n");
}

// After the close an export still runs against the fake but writes nothing, since the stream stays
// closed until the next Open.
TEST_F(LibraryTest, NothingIsTracedBetweenCloseAndTheNextOpen) {
    CreateTraceFile();
    const SCARDCONTEXT context = Open();
    CloseLibrary_WIN(context);
    EXPECT_EQ(CloseReader_WIN(1), XBR_SUCCESS);
    EXPECT_EQ(ReadTraceFile(),
              "LoadLibrary WINSCARD.DLL Success\r\n"
              "Xbr_SCardEstablishContext Return XBR_SUCCESS\r\n"
              "CloseLibrary_WIN Enter\r\n");
}

}  // namespace
