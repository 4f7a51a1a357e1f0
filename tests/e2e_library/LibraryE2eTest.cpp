// The reader access library through the real pcscd, the vpcd driver and the virtual card.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "LibraryOnBench.h"

namespace qel::e2e {
namespace {

using test::VirtualBench;

constexpr std::size_t kReaderCount = VirtualBench::kDefaultReaders;

struct Listing {
    int32_t code = -1;
    uint32_t count = 0;
    std::array<ReaderEntry, XBR_MAX_READERS> entries{};
    std::array<XBR_READERSTATE, XBR_MAX_READERS> states{};
};

Listing listReaders(SCARDCONTEXT context) {
    Listing listing;
    listing.code =
        ListReader_WIN(context, listing.entries.data(), listing.states.data(), &listing.count);
    return listing;
}

using LibraryListing = LibraryOnBench;

TEST_F(LibraryListing, NamesBothReadersAndFollowsWhichOneHoldsTheCard) {
    bench.insert(1);
    const SCARDCONTEXT context = openLibrary();
    auto listing = listReaders(context);
    ASSERT_EQ(listing.code, XBR_SUCCESS);
    ASSERT_EQ(listing.count, kReaderCount);
    for (std::size_t i = 0; i < kReaderCount; ++i) {
        const auto& entry = listing.entries[i];
        EXPECT_STREQ(entry.szReader, VirtualBench::readerName(static_cast<int>(i)).c_str());
        EXPECT_STREQ(entry.manufacturerID, "Acme");
        EXPECT_STREQ(entry.slotDescription, "KVR480 00 ");
    }
    EXPECT_EQ(listing.entries[0].dwCardPresent, 0);
    EXPECT_EQ(listing.entries[1].dwCardPresent, 1);

    bench.remove(1);
    bench.insert(0);
    listing = listReaders(context);
    ASSERT_EQ(listing.code, XBR_SUCCESS);
    EXPECT_EQ(listing.entries[0].dwCardPresent, 1);
    EXPECT_EQ(listing.entries[1].dwCardPresent, 0);
}

// A bench of several readers, as a run that tests many cards at once uses it.
class FourReaders : public LibraryOnBench {
  protected:
    static constexpr int kReaders = 4;
    FourReaders() : LibraryOnBench(kReaders) {}
};

TEST_F(FourReaders, EachHoldsItsOwnCardAndAPulledCardLeavesTheOthersWorking) {
    for (int reader = 0; reader < kReaders; ++reader) bench.insert(reader);
    const SCARDCONTEXT context = openLibrary();
    auto listing = listReaders(context);
    ASSERT_EQ(listing.code, XBR_SUCCESS);
    ASSERT_EQ(listing.count, static_cast<uint32_t>(kReaders));
    std::array<Connection, kReaders> connections;
    Bytes response;
    for (int reader = 0; reader < kReaders; ++reader) {
        const auto& entry = listing.entries[static_cast<std::size_t>(reader)];
        SCOPED_TRACE(entry.szReader);
        EXPECT_STREQ(entry.szReader, VirtualBench::readerName(reader).c_str());
        EXPECT_STREQ(entry.manufacturerID, reader < 2 ? "Acme" : "Acme2");
        EXPECT_STREQ(entry.slotDescription, "KVR480 00 ");
        EXPECT_EQ(entry.dwCardPresent, 1);
        auto& connection = connections[static_cast<std::size_t>(reader)];
        ASSERT_EQ(connect(context, reader, connection), XBR_SUCCESS);
        EXPECT_EQ(transmit(connection, hex("00 A4 03 00"), response), XBR_SUCCESS);
        EXPECT_EQ(response, hex("90 00"));
    }

    constexpr int kPulled = 2;
    bench.remove(kPulled);
    listing = listReaders(context);
    ASSERT_EQ(listing.code, XBR_SUCCESS);
    ASSERT_EQ(listing.count, static_cast<uint32_t>(kReaders));
    for (int reader = 0; reader < kReaders; ++reader) {
        const bool pulled = reader == kPulled;
        EXPECT_EQ(listing.entries[static_cast<std::size_t>(reader)].dwCardPresent, pulled ? 0 : 1)
            << VirtualBench::readerName(reader);
        EXPECT_EQ(
            transmit(connections[static_cast<std::size_t>(reader)], hex("00 A4 03 00"), response),
            pulled ? XBR_PCSC_SCARDTRANSMIT_ERR : XBR_SUCCESS)
            << VirtualBench::readerName(reader);
    }
}

// The same card with the two kinds of answer to reset the utility meets.
struct CardKind {
    std::string name;
    std::string atr;  // empty: the card's default
    uint32_t protocol;
};

const std::string kT1Atr = "3B 8F 80 01 51 45 4C 20 56 43 41 52 44 20 31 2E 32 2E 30 27";
const std::string kT0Atr = "3B 0F 51 45 4C 20 56 43 41 52 44 20 30 2E 30 2E 30";

const CardKind kCardKinds[] = {{"T1", "", SCARD_PROTOCOL_T1}, {"T0", kT0Atr, SCARD_PROTOCOL_T0}};

class CardOnBench : public LibraryOnBench {
  protected:
    // The card of this kind in the first reader, in place of the one before, and a context
    // of its own.
    void insertCard(const CardKind& kind) {
        std::vector<std::string> options;
        if (!kind.atr.empty()) options = {"--atr", kind.atr};
        if (inserted_) bench.remove(0);
        bench.insert(0, options);
        inserted_ = true;
        context = openLibrary();
    }

    SCARDCONTEXT context = 0;

  private:
    bool inserted_ = false;
};

TEST_F(CardOnBench, ExclusiveConnectGivesAtrAndProtocolAndShutsOthersOut) {
    for (const CardKind& kind : kCardKinds) {
        SCOPED_TRACE(kind.name);
        insertCard(kind);
        Connection first;
        ASSERT_EQ(connect(context, 0, first), XBR_SUCCESS);
        EXPECT_EQ(first.protocol, kind.protocol);
        EXPECT_EQ(hexText(first.atr), kind.atr.empty() ? kT1Atr : kind.atr);
        EXPECT_NE(first.state & SCARD_PRESENT, 0u);

        const SCARDCONTEXT other = openLibrary();
        Connection second;
        EXPECT_EQ(connect(other, 0, second), XBR_PCSC_SCARDCONNECT_ERR);

        ASSERT_EQ(CloseReader_WIN(first.card), XBR_SUCCESS);
        EXPECT_EQ(connect(other, 0, second), XBR_SUCCESS) << "refused only while the first held it";
        EXPECT_EQ(CloseReader_WIN(second.card), XBR_SUCCESS);
    }
}

std::string recordPattern() {
    std::string text;
    for (char digit = '1'; digit <= '8'; ++digit) {
        for (int i = 0; i < 8; ++i) text += " 3" + std::string(1, digit);
    }
    return text;
}

TEST_F(CardOnBench, EveryCommandOfTheScriptGetsItsResponse) {
    for (const CardKind& kind : kCardKinds) {
        SCOPED_TRACE(kind.name);
        insertCard(kind);
        Connection connection;
        ASSERT_EQ(connect(context, 0, connection), XBR_SUCCESS);
        const std::vector<std::pair<std::string, std::string>> script{
            {"00 A4 03 00", "90 00"},
            {"00 20 00 10 08 34 37 32 30 35 39 33 38", "90 00"},
            {"00 A4 01 00 02 46 40", "90 00"},
            {"00 A4 02 00 02 00 04", "90 00"},
            {"00 D2 01 04 40" + recordPattern(), "90 00"},
            {"00 B2 01 04 40", recordPattern() + " 90 00"},
            {"00 D2 18 04 40" + recordPattern(), "90 00"},
            {"00 B2 18 04 40", recordPattern() + " 90 00"},
            {"00 B2 19 04 40", "6A 83"},
            {"00 D2 00 05 42 01 40" + recordPattern(), "6A 86"},
        };
        for (const auto& [command, expected] : script) {
            SCOPED_TRACE(command);
            Bytes response;
            ASSERT_EQ(transmit(connection, hex(command), response), XBR_SUCCESS);
            EXPECT_EQ(hexText(response), hexText(hex(expected)));
        }
        EXPECT_EQ(CloseReader_WIN(connection.card), XBR_SUCCESS);
    }
}

// The utility's PSE loop: every response goes back to the card as the next command until
// one carries 70 hex as its third byte.
TEST_F(CardOnBench, PseLoopEndsOnTheCardsLastResponse) {
    for (const CardKind& kind : kCardKinds) {
        SCOPED_TRACE(kind.name);
        insertCard(kind);
        Connection connection;
        ASSERT_EQ(connect(context, 0, connection), XBR_SUCCESS);
        Bytes command = hex("00 A4 04 00 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31 00");
        Bytes response;
        int exchanges = 0;
        for (; exchanges < 10; ++exchanges) {
            ASSERT_EQ(transmit(connection, command, response), XBR_SUCCESS) << hexText(command);
            ASSERT_GE(response.size(), 6u) << hexText(response);
            if (response[2] == 0x70) break;
            command = response;
        }
        EXPECT_EQ(exchanges + 1, 3) << "the default chain holds three responses";
        EXPECT_EQ(CloseReader_WIN(connection.card), XBR_SUCCESS);
    }
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of the card's log that tell power and resets and the ATRs they gave, from its
// first reset on: what came before is the insertion's power-up, and pcscd may power an idle
// card down and up again at a connection, whenever its timer says.
std::vector<std::string> resetLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (lines.empty() && line != "reset") continue;
        if (line == "power off" || line == "power on" || line == "reset" ||
            line.starts_with("ATR ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

// An outside C program resets the card warm, then cold: the card goes through each as vpcd
// tells it (02; 00 then 01), its log shows the ATR it answered with, and the program got
// that very ATR back. Its mistakes (NULL, a small ATR buffer, a handle ended or never given)
// are its own checks.
TEST_F(CardOnBench, AnOutsideProgramResetsTheCardWarmAndCold) {
    bench.insert(0, {"--verbose"});
    const auto cardLog = bench.dir() / "card0.log";
    const auto callerLog = bench.dir() / "reset_caller.log";
    test::ChildProcess caller({QEL_RESET_CALLER, VirtualBench::readerName(0)},
                              test::environmentWithout({}), callerLog);
    ASSERT_EQ(caller.wait(), 0) << readFile(callerLog);
    const std::string output = readFile(callerLog);
    EXPECT_NE(output.find("power-up ATR: " + kT1Atr + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("warm reset ATR: " + kT1Atr + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("cold reset ATR: " + kT1Atr + "\n"), std::string::npos) << output;

    // The last reset is the one whose ATR did not fit the program's buffer.
    const std::vector<std::string> expected{"reset",        "ATR " + kT1Atr, "power off",
                                            "power on",     "ATR " + kT1Atr, "reset",
                                            "ATR " + kT1Atr};
    EXPECT_EQ(resetLines(readFile(cardLog)), expected) << readFile(cardLog);
}

using LibraryWithoutCard = LibraryOnBench;

TEST_F(LibraryWithoutCard, CardRemovedWhileConnectedIsTracedAsRemoved) {
    std::ofstream("PcScLog.txt").close();
    bench.insert(0);
    const SCARDCONTEXT context = openLibrary();
    Connection connection;
    ASSERT_EQ(connect(context, 0, connection), XBR_SUCCESS);

    bench.remove(0);
    Bytes response;
    EXPECT_EQ(transmit(connection, hex("00 A4 03 00"), response), XBR_PCSC_SCARDTRANSMIT_ERR);
    char names[256] = {};
    uint32_t namesLength = sizeof names;
    uint32_t protocol = 0;
    uint32_t state = 0;
    std::array<uint8_t, XBR_ATR_CAPACITY> atr{};
    uint32_t atrLength = atr.size();
    EXPECT_EQ(GetCardStatus_WIN(connection.card, names, &namesLength, &protocol, &state, atr.data(),
                                &atrLength),
              XBR_SUCCESS);
    CloseReader_WIN(connection.card);
    EXPECT_EQ(closeLibrary(context), XBR_SUCCESS);

    const std::string trace = readFile("PcScLog.txt");
    EXPECT_NE(trace.find("Return XBR_PCSC_SCARDTRANSMIT_ERR lReturn = 80100069h\r\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("GetCardStatus_WIN Enter\r\nSCardStatus Return SCARD_W_REMOVED_CARD\r\n"),
              std::string::npos)
        << trace;
}

// vpcd reports a card that leaves in the middle of a command as an empty response, not as
// a failure; the library makes it one, since every response holds SW1 SW2. Every command
// after that fails in the service itself. (A card that leaves between two commands
// gives either, depending on whether vpcd has seen the link close: the removal test above
// waits for the reader to report it.)
TEST_F(LibraryWithoutCard, CardLeavingInTheMiddleOfACommand) {
    bench.insert(0, {"--leave-at", "B2"});
    const SCARDCONTEXT context = openLibrary();
    Connection connection;
    ASSERT_EQ(connect(context, 0, connection), XBR_SUCCESS);
    Bytes response;
    EXPECT_EQ(transmit(connection, hex("00 A4 03 00"), response), XBR_SUCCESS);
    EXPECT_EQ(hexText(response), "90 00");
    EXPECT_EQ(transmit(connection, hex("00 B2 01 04 40"), response), XBR_PCSC_SCARDTRANSMIT_ERR);
    EXPECT_EQ(response.size(), 0u);
    EXPECT_EQ(transmit(connection, hex("00 B2 01 04 40"), response), XBR_PCSC_SCARDTRANSMIT_ERR);
    CloseReader_WIN(connection.card);
}

// A program that hangs on a mute card is ended with SIGKILL: its trace holds every call that
// returned and the command it waits on, each line whole. Far more than a stream buffer's
// worth, so no buffer can hide lines.
using ProgramOnBench = LibraryOnBench;

TEST_F(ProgramOnBench, KilledWhileTheCardIsMuteItsTraceHoldsEveryFinishedCall) {
    constexpr int kAnswered = 100;
    bench.insert(0, {"--mute-after", std::to_string(kAnswered), "--verbose"});
    std::ofstream("PcScLog.txt").close();
    const auto callerLog = bench.dir() / "caller.log";
    test::ChildProcess caller(
        {QEL_MUTE_CARD_CALLER, VirtualBench::readerName(0), std::to_string(kAnswered)},
        test::environmentWithout({}), callerLog);

    // The card has taken the command it leaves unanswered: the caller is inside the exchange.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readFile(bench.dir() / "card0.log").find("silent from now on") == std::string::npos) {
        ASSERT_TRUE(caller.running()) << readFile(callerLog);
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << readFile(bench.dir() / "card0.log");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(kill(caller.pid(), SIGKILL), 0);
    while (caller.running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    std::string expected =
        "LoadLibrary WINSCARD.DLL Success\r\n"
        "Xbr_SCardEstablishContext Return XBR_SUCCESS\r\n"
        "InitReader_WIN Enter, ReaderName = " +
        VirtualBench::readerName(0) +
        "\r\n"
        "Xbr_SCardStatus Return XBR_SUCCESS\r\n";
    for (int i = 0; i < kAnswered; ++i) {
        expected +=
            "PcSc_SR_WIN Enter, REQReqLength = 4\r\n"
            "00 A4 03 00 \r\n"
            "Xbr_SCardTransmit Return XBR_SUCCESS\r\n"
            "90 00 \r\n";
    }
    expected +=
        "PcSc_SR_WIN Enter, REQReqLength = 5\r\n"
        "00 B2 01 04 40 \r\n";
    EXPECT_EQ(readFile("PcScLog.txt"), expected);
}

TEST_F(LibraryWithoutCard, ServiceGoneFailsListingAndRelease) {
    const SCARDCONTEXT context = openLibrary();
    ASSERT_EQ(listReaders(context).code, XBR_SUCCESS);
    bench.stop();
    const auto listing = listReaders(context);
    EXPECT_EQ(listing.code, XBR_PCSC_SCARDLISTREADERS_ERR);
    EXPECT_EQ(listing.count, 0u);
    EXPECT_EQ(closeLibrary(context), XBR_PCSC_SCARDRELEASECONTEXT_ERR);
}

}  // namespace
}  // namespace qel::e2e
