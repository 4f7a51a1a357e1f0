// Where the library refuses before asking the service, and the names of the Return codes.
// What each result of the service gives is the outside caller's table (outside_caller.c,
// return_codes).
#include "LibraryFixture.h"
#include "XbrReturnCodeNames.h"

namespace {

// Protocol 0, 3 (T0 and T1 together) and RAW are refused before any transmit; the length and the
// 0xEE fill show that the caller's buffers are left untouched.
TEST_F(LibraryTest, UnknownProtocolIsAParameterErrorWithoutExchange) {
    Open();
    const uint8_t command[] = {0x00, 0xA4, 0x03, 0x00};
    uint8_t response[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    for (uint32_t protocol : {0u, 3u, static_cast<uint32_t>(SCARD_PROTOCOL_RAW)}) {
        SCOPED_TRACE(::testing::Message() << "protocol " << protocol);
        uint32_t length = 4;
        EXPECT_EQ(PcSc_SR_WIN(7, protocol, 4, command, 4, &length, response),
                  XBR_PCSC_PARAMETER_ERR);
        EXPECT_EQ(length, 4u);
        EXPECT_EQ(response[0], 0xEE);
    }
    EXPECT_EQ(fake_pcsc_record(FAKE_TRANSMIT)->count, 0u);
}

// The table has 32 entries; a value it does not hold, such as 2687, 2722 or -1, is named
// ISP_UNKNOWN_ERR.
TEST(ReturnCodeNames, TableHoldsEveryNameOnce) {
    EXPECT_EQ(xbr::kReturnCodeNames.size(), 32u);
    for (const auto& [value, name] : {std::pair{43686, "XBR_PCSC_SCARDCONNECT_ERR"},
                                      {2731, "SCARD_FREE_MEMORY_ERR"},
                                      {43689, "XBR_PCSC_SCARDRECONNECT_ERR"},
                                      {2720, "XBR_PCSC_GET_WINSCARD_DLL_ERR"},
                                      {43682, "XBR_PCSC_SCARDLISTREADERS_ERR"},
                                      {2687, "ISP_UNKNOWN_ERR"},
                                      {2722, "ISP_UNKNOWN_ERR"},
                                      {-1, "ISP_UNKNOWN_ERR"},
                                      {0, "XBR_SUCCESS"}}) {
        EXPECT_STREQ(xbr::ReturnCodeName(value), name) << value;
    }
    // Comparing each pair once proves that no value appears twice, in n(n-1)/2 checks: 496 for 32
    // entries.
    for (std::size_t i = 0; i < xbr::kReturnCodeNames.size(); ++i) {
        for (std::size_t j = i + 1; j < xbr::kReturnCodeNames.size(); ++j) {
            EXPECT_NE(xbr::kReturnCodeNames[i].value, xbr::kReturnCodeNames[j].value);
        }
    }
}

}  // namespace
