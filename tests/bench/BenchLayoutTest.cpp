// The rules of a virtual bench against what the bench script wrote before they moved into
// one place: the reader.conf texts below are its output, byte for byte, for the same counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchLayout.h"

namespace {

using qel::bench::Layout;

// One reader count and everything expected of it; rows that are refused leave names, copies and
// reader.conf empty or zero, since only the throw is checked for them.
struct Row {
    int readers;
    std::string problem;  // empty: a count a bench can have
    std::vector<std::string> names;
    // Expected number of driver copies: one for each pair of readers after the first pair, as the
    // rows show: 4 readers give 1 and 16 give 7, that is readers / 2 - 1.
    int driverCopies;
    std::string readerConf;  // at first port 20000, configuration folder /bench/conf
};

// Built once on first call and shared by every later call; the rows cover the accepted edges 2, 4
// and 16, the odd counts 1, 3 and 17, and the even but too large 18.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows{
        {1, "--readers wants an even count from 2 to 16, not '1'", {}, 0, ""},
        {2,
         "",
         {"Acme KVR480 00 00", "Acme KVR480 00 01"},
         0,
         R"(FRIENDLYNAME "Acme KVR480"
DEVICENAME   /dev/null:20000
LIBPATH      /usr/lib/pcsc/drivers/serial/libifdvpcd.so

)"},
        {3, "--readers wants an even count from 2 to 16, not '3'", {}, 0, ""},
        {4,
         "",
         {"Acme KVR480 00 00", "Acme KVR480 00 01", "Acme2 KVR480 00 00", "Acme2 KVR480 00 01"},
         1,
         R"(FRIENDLYNAME "Acme KVR480"
DEVICENAME   /dev/null:20000
LIBPATH      /usr/lib/pcsc/drivers/serial/libifdvpcd.so

FRIENDLYNAME "Acme2 KVR480"
DEVICENAME   /dev/null:20002
LIBPATH      /bench/conf/libifdvpcd-1.so

)"},
        {16,
         "",
         {"Acme KVR480 00 00", "Acme KVR480 00 01", "Acme2 KVR480 00 00", "Acme2 KVR480 00 01",
          "Acme3 KVR480 00 00", "Acme3 KVR480 00 01", "Acme4 KVR480 00 00", "Acme4 KVR480 00 01",
          "Acme5 KVR480 00 00", "Acme5 KVR480 00 01", "Acme6 KVR480 00 00", "Acme6 KVR480 00 01",
          "Acme7 KVR480 00 00", "Acme7 KVR480 00 01", "Acme8 KVR480 00 00", "Acme8 KVR480 00 01"},
         7,
         R"(FRIENDLYNAME "Acme KVR480"
DEVICENAME   /dev/null:20000
LIBPATH      /usr/lib/pcsc/drivers/serial/libifdvpcd.so

FRIENDLYNAME "Acme2 KVR480"
DEVICENAME   /dev/null:20002
LIBPATH      /bench/conf/libifdvpcd-1.so

FRIENDLYNAME "Acme3 KVR480"
DEVICENAME   /dev/null:20004
LIBPATH      /bench/conf/libifdvpcd-2.so

FRIENDLYNAME "Acme4 KVR480"
DEVICENAME   /dev/null:20006
LIBPATH      /bench/conf/libifdvpcd-3.so

FRIENDLYNAME "Acme5 KVR480"
DEVICENAME   /dev/null:20008
LIBPATH      /bench/conf/libifdvpcd-4.so

FRIENDLYNAME "Acme6 KVR480"
DEVICENAME   /dev/null:20010
LIBPATH      /bench/conf/libifdvpcd-5.so

FRIENDLYNAME "Acme7 KVR480"
DEVICENAME   /dev/null:20012
LIBPATH      /bench/conf/libifdvpcd-6.so

FRIENDLYNAME "Acme8 KVR480"
DEVICENAME   /dev/null:20014
LIBPATH      /bench/conf/libifdvpcd-7.so

)"},
        {17, "--readers wants an even count from 2 to 16, not '17'", {}, 0, ""},
        {18, "--readers wants an even count from 2 to 16, not '18'", {}, 0, ""},
    };
    return rows;
}

// For each row the text check and the constructor must agree: a count with a problem text must
// also make Layout throw std::invalid_argument, and an accepted count must give the listed names,
// ports, driver copies and reader.conf text.
TEST(BenchLayout, NamesPortsCopiesAndReaderConfAsTheScriptWroteThem) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE("readers " + std::to_string(row.readers));
        // ReaderCountProblem takes text, so the count goes through std::to_string; an empty result
        // means the count is accepted.
        EXPECT_EQ(qel::bench::ReaderCountProblem(std::to_string(row.readers)), row.problem);
        if (!row.problem.empty()) {
            // The continue skips every layout check below, since no Layout exists for a refused
            // count.
            EXPECT_THROW(Layout(row.readers, 20000, "/bench/conf"), std::invalid_argument);
            continue;
        }
        const Layout layout(row.readers, 20000, "/bench/conf");
        std::vector<std::string> names;
        for (int slot = 0; slot < layout.readers(); ++slot) {
            // ReaderName is static, so a name depends on the slot alone: slots 2 and 3 give "Acme2
            // KVR480 00 00" and "Acme2 KVR480 00 01", a pair sharing one prefix.
            names.push_back(Layout::ReaderName(slot));
            // Every slot gets its own port, even though reader.conf lists only every second one: 4
            // readers from 20000 use 20000 to 20003, while the conf lists 20000 and 20002.
            EXPECT_EQ(layout.port(slot), 20000 + slot);
        }
        EXPECT_EQ(names, row.names);
        const auto copies = layout.driverCopies();
        // ASSERT ends the whole test on a mismatch, so the rows after this one go unchecked.
        ASSERT_EQ(static_cast<int>(copies.size()), row.driverCopies);
        for (std::size_t i = 0; i < copies.size(); ++i) {
            // All copies come from the one driver, numbered from 1, because the first reader.conf
            // entry loads the driver in place: copy i goes to libifdvpcd-(i+1).so.
            EXPECT_EQ(copies[i].from, qel::bench::kVpcdDriver);
            EXPECT_EQ(copies[i].to, "/bench/conf/libifdvpcd-" + std::to_string(i + 1) + ".so");
        }
        // Compared as whole text, including the blank line that closes the last entry.
        EXPECT_EQ(layout.readerConf(), row.readerConf);
    }
}

// Refused texts: empty, zero, negative, not a number, trailing letters, a leading space, and a
// number too large for a 32-bit int.
TEST(BenchLayout, RefusesWhatNoBenchCanHave) {
    for (const char* text : {"", "0", "-2", "abc", "4x", " 4", "99999999999"}) {
        EXPECT_NE(qel::bench::ReaderCountProblem(text), "") << "'" << text << "'";
    }
    // The last reader's port is 65535 at the most.
    EXPECT_NO_THROW(Layout(4, 65532, "/bench/conf"));
    // 4 readers from 65532 end at 65532 + 3 = 65535, the highest port; from 65533 the last would
    // be 65536.
    EXPECT_THROW(Layout(4, 65533, "/bench/conf"), std::invalid_argument);
    // A first port of 0 is refused even though the block would fit below the top.
    EXPECT_THROW(Layout(2, 0, "/bench/conf"), std::invalid_argument);
}

// The ports of a bench are a block of its own size in the range, every one of them free:
// a block with a taken port is passed over.
TEST(BenchLayout, PicksABlockOfFreePortsInTheRange) {
    for (int readers : {2, 6, 16}) {
        SCOPED_TRACE("readers " + std::to_string(readers));
        std::vector<int> asked;
        // The predicate is asked about one candidate port at a time and answers whether it is
        // free; here only the first port asked about is taken, so the block holding it is passed
        // over and the next block is probed port by port.
        const int port = qel::bench::PickFirstPort(readers, [&asked](int candidate) {
            asked.push_back(candidate);
            return asked.size() > 1;  // the first port asked about is taken
        });
        // One question for the taken port, then one for each port of the accepted block, so the
        // result must be asked[1].
        ASSERT_EQ(static_cast<int>(asked.size()), 1 + readers);
        EXPECT_EQ(port, asked[1]);
        // The accepted block's ports are asked about in ascending order from its start.
        for (std::size_t i = 0; i < asked.size() - 1; ++i) {
            EXPECT_EQ(asked[1 + i], port + static_cast<int>(i));
        }
        // Blocks start at kPortFirst plus a multiple of their size: with 6 readers the possible
        // starts are kPortFirst, kPortFirst + 6, kPortFirst + 12 and so on.
        EXPECT_EQ((port - qel::bench::kPortFirst) % readers, 0);
        EXPECT_GE(port, qel::bench::kPortFirst);
        // The whole block lies inside the range: its last port, port + readers - 1, is below
        // kPortFirst + kPortSpan.
        EXPECT_LE(port + readers, qel::bench::kPortFirst + qel::bench::kPortSpan);
    }
}

}  // namespace
