// Every failure of the service maps to exactly one Return code of its own.
#include <functional>

#include "LibraryFixture.h"
#include "XbrReturnCodeNames.h"

namespace {

struct FailureCase {
    const char* name;
    FakeCall broken;
    LONG serviceCode;
    std::function<int32_t(SCARDCONTEXT)> call;
    int32_t expected;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

int32_t List(SCARDCONTEXT context) {
    ReaderEntry entries[XBR_MAX_READERS] = {};
    XBR_READERSTATE states[XBR_MAX_READERS] = {};
    uint32_t count = 99;
    const int32_t rc = ListReader_WIN(context, entries, states, &count);
    return rc;
}

int32_t Connect(SCARDCONTEXT context) {
    return PowerUp{}.Run(context);
}

int32_t CardStatus(SCARDCONTEXT) {
    char names[200] = {};
    uint32_t namesLength = sizeof names, protocol = 0, state = 0, atrLength = XBR_ATR_CAPACITY;
    uint8_t atr[XBR_ATR_CAPACITY] = {};
    return GetCardStatus_WIN(7, names, &namesLength, &protocol, &state, atr, &atrLength);
}

int32_t Transmit(SCARDCONTEXT) {
    const uint8_t command[] = {0x00, 0xA4, 0x03, 0x00};
    uint8_t response[XBR_APDU_CAPACITY] = {};
    uint32_t length = sizeof response;
    return PcSc_SR_WIN(7, SCARD_PROTOCOL_T1, sizeof command, command, sizeof response, &length,
                       response);
}

class ReturnCodeTest : public LibraryTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ReturnCodeTest, ServiceFailureGivesItsOwnCode) {
    const FailureCase& c = GetParam();
    fake_pcsc_add_reader("Acme KVR480 00 00", 1);
    const SCARDCONTEXT context = Open();
    fake_pcsc_set_result(c.broken, c.serviceCode);
    EXPECT_EQ(c.call(context), c.expected);
    fake_pcsc_set_result(c.broken, SCARD_S_SUCCESS);
    EXPECT_EQ(c.call(context), XBR_SUCCESS) << "the same call succeeds once the service does";
    CloseLibrary_WIN(context);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFailure, ReturnCodeTest,
    ::testing::Values(FailureCase{"ListReadersFails", FAKE_LIST_READERS, SCARD_E_NO_SERVICE, List,
                                  XBR_PCSC_SCARDLISTREADERS_ERR},
                      FailureCase{"NoReadersAvailable", FAKE_LIST_READERS,
                                  SCARD_E_NO_READERS_AVAILABLE, List, XBR_PCSC_NO_READER_FOUND_ERR},
                      FailureCase{"StatusQueryFails", FAKE_GET_STATUS_CHANGE, SCARD_E_TIMEOUT, List,
                                  XBR_PCSC_SCARDGETSTATUSCHANGE_ERR},
                      FailureCase{"ListCannotBeReleased", FAKE_FREE_MEMORY, SCARD_E_INVALID_HANDLE,
                                  List, SCARD_FREE_MEMORY_ERR},
                      FailureCase{"ConnectRefused", FAKE_CONNECT, SCARD_E_SHARING_VIOLATION,
                                  Connect, XBR_PCSC_SCARDCONNECT_ERR},
                      FailureCase{"StatusAfterConnectFails", FAKE_STATUS,
                                  SCARD_E_INSUFFICIENT_BUFFER, Connect, XBR_PCSC_SCARDSTATUS_ERR},
                      FailureCase{"CardStatusFails", FAKE_STATUS, SCARD_E_READER_UNAVAILABLE,
                                  CardStatus, XBR_PCSC_SCARDSTATUS_ERR},
                      FailureCase{"TransmitFails", FAKE_TRANSMIT, SCARD_E_NOT_TRANSACTED, Transmit,
                                  XBR_PCSC_SCARDTRANSMIT_ERR},
                      FailureCase{"DisconnectFails", FAKE_DISCONNECT, SCARD_E_INVALID_HANDLE,
                                  [](SCARDCONTEXT) { return CloseReader_WIN(7); },
                                  XBR_PCSC_SCARDDISCONNECT_ERR}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(LibraryTest, OpenAndCloseReportTheirFailures) {
    SCARDCONTEXT context = 0;
    fake_pcsc_set_result(FAKE_ESTABLISH_CONTEXT, SCARD_E_NO_SERVICE);
    EXPECT_EQ(InitLibrary_WIN(&context), XBR_PCSC_SCARDESTABLISHCONTEXT_ERR);
    fake_pcsc_set_result(FAKE_ESTABLISH_CONTEXT, SCARD_S_SUCCESS);
    context = Open();
    fake_pcsc_set_result(FAKE_RELEASE_CONTEXT, SCARD_E_INVALID_HANDLE);
    EXPECT_EQ(CloseLibrary_WIN(context), XBR_PCSC_SCARDRELEASECONTEXT_ERR);
}

TEST_F(LibraryTest, RemovedCardIsNotAStatusFailure) {
    Open();
    fake_pcsc_set_result(FAKE_STATUS, SCARD_W_REMOVED_CARD);
    EXPECT_EQ(CardStatus(0), XBR_SUCCESS);
}

TEST_F(LibraryTest, UnknownProtocolIsAParameterErrorWithoutExchange) {
    Open();
    const uint8_t command[] = {0x00, 0xA4, 0x03, 0x00};
    uint8_t response[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    for (uint32_t protocol : {0u, 3u, static_cast<uint32_t>(SCARD_PROTOCOL_RAW)}) {
        uint32_t length = 4;
        EXPECT_EQ(PcSc_SR_WIN(7, protocol, 4, command, 4, &length, response),
                  XBR_PCSC_PARAMETER_ERR);
        EXPECT_EQ(length, 4u);
        EXPECT_EQ(response[0], 0xEE);
    }
    EXPECT_EQ(fake_pcsc_record(FAKE_TRANSMIT)->count, 0u);
}

TEST(ReturnCodeNames, TableHoldsEveryNameOnce) {
    EXPECT_EQ(xbr::kReturnCodeNames.size(), 31u);
    for (const auto& [value, name] : {std::pair{43686, "XBR_PCSC_SCARDCONNECT_ERR"},
                                      {2731, "SCARD_FREE_MEMORY_ERR"},
                                      {2720, "XBR_PCSC_GET_WINSCARD_DLL_ERR"},
                                      {43682, "XBR_PCSC_SCARDLISTREADERS_ERR"},
                                      {2687, "ISP_UNKNOWN_ERR"},
                                      {2722, "ISP_UNKNOWN_ERR"},
                                      {-1, "ISP_UNKNOWN_ERR"},
                                      {0, "XBR_SUCCESS"}}) {
        EXPECT_STREQ(xbr::ReturnCodeName(value), name) << value;
    }
    for (std::size_t i = 0; i < xbr::kReturnCodeNames.size(); ++i) {
        for (std::size_t j = i + 1; j < xbr::kReturnCodeNames.size(); ++j) {
            EXPECT_NE(xbr::kReturnCodeNames[i].value, xbr::kReturnCodeNames[j].value);
        }
    }
}

}  // namespace
