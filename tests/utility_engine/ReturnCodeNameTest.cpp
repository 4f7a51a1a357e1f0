/*
 * Checks that qel::GetReturnCodeName writes a code's name into the caller's buffer and returns
 * that same buffer. Each listed code gets its own name. Any other code, such as a neighbour or the
 * negative of a listed one, gets ISP_UNKNOWN_ERR. Nothing is written past the name's terminating
 * zero.
 */
#include <XbrPcScWin.h>
#include <gtest/gtest.h>

#include <cstring>

#include "control/ReturnCodeName.h"

namespace {

TEST(GetReturnCodeName, NamesEveryCodeOfTheTableAndFallsBackForOthers) {
    const struct {
        int32_t code;
        const char* name;
    } cases[] = {{43686, "XBR_PCSC_SCARDCONNECT_ERR"},
                 {2731, "SCARD_FREE_MEMORY_ERR"},
                 {2729, "XBR_PCSC_SCARDTRANSMIT_ERR"},
                 {2721, "XBR_PCSC_SCARDESTABLISHCONTEXT_ERR"},
                 {2687, "ISP_UNKNOWN_ERR"},
                 {2722, "ISP_UNKNOWN_ERR"},
                 {-1, "ISP_UNKNOWN_ERR"},
                 {-43686, "ISP_UNKNOWN_ERR"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // 35 bytes is just enough for the longest name here, XBR_PCSC_SCARDESTABLISHCONTEXT_ERR,
        // which is 34 characters plus its zero.
        char text[35];
        EXPECT_EQ(qel::GetReturnCodeName(c.code, text), text);
        EXPECT_STREQ(text, c.name);
    }
}

TEST(GetReturnCodeName, LeavesTheBytesBehindTheNameAlone) {
    char text[128];
    std::memset(text, '#', sizeof text);
    qel::GetReturnCodeName(XBR_PCSC_SCARDTRANSMIT_ERR, text);
    const std::size_t end = std::strlen("XBR_PCSC_SCARDTRANSMIT_ERR");
    EXPECT_EQ(text[end], '\0');
    // ASSERT stops at the first changed byte and streams its index.
    for (std::size_t i = end + 1; i < sizeof text; ++i) ASSERT_EQ(text[i], '#') << i;
}

}  // namespace
