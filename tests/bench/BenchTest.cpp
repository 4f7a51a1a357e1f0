// The virtual bench as a PC/SC program meets it: commands shorter than a header and every
// short length through the real pcscd, and the card's PIN kept off every command line and
// out of pcscd.
#include <gtest/gtest.h>
#include <unistd.h>
#include <winscard.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "VirtualBench.h"

namespace {

using qel::test::VirtualBench;
using Bytes = std::vector<unsigned char>;

constexpr const char* kPinVariable = "QEL_TEST_CARD_PIN";
const std::string kPin = "12345678";
const Bytes kVerify{0x00, 0x20, 0x00, 0x10, 0x08, '1', '2', '3', '4', '5', '6', '7', '8'};

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string procFile(pid_t pid, const std::string& entry) {
    EXPECT_NE(pid, 0) << "the process runs";
    return fileText("/proc/" + std::to_string(pid) + "/" + entry);
}

// A connection to the card in slot 0 of the bench, for raw transmits.
class Connection {
  public:
    Connection() {
        EXPECT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context_),
                  SCARD_S_SUCCESS);
        DWORD protocol = 0;
        EXPECT_EQ(SCardConnect(context_, VirtualBench::readerName(0).c_str(), SCARD_SHARE_SHARED,
                               SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card_, &protocol),
                  SCARD_S_SUCCESS);
        pci_ = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    }
    ~Connection() {
        SCardDisconnect(card_, SCARD_LEAVE_CARD);
        SCardReleaseContext(context_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The response, or nothing when the service reports a failure.
    std::optional<Bytes> transmit(const Bytes& command) {
        Bytes send = command;
        send.push_back(0);  // a valid buffer even for an empty command
        Bytes response(258);
        DWORD length = static_cast<DWORD>(response.size());
        if (SCardTransmit(card_, pci_, send.data(), static_cast<DWORD>(command.size()), nullptr,
                          response.data(), &length) != SCARD_S_SUCCESS) {
            return std::nullopt;
        }
        response.resize(length);
        return response;
    }

  private:
    SCARDCONTEXT context_ = 0;
    SCARDHANDLE card_ = 0;
    const SCARD_IO_REQUEST* pci_ = nullptr;
};

std::string toText(const Bytes& bytes) {
    std::string text;
    for (const unsigned char byte : bytes) text += std::to_string(byte) + " ";
    return text;
}

TEST(Bench, CommandsShorterThanAHeaderGetWrongLength) {
    VirtualBench bench;
    bench.insert(0);
    Connection connection;
    for (const Bytes& command : {Bytes{0x00, 0xA4}, Bytes{0x00, 0xA4, 0x03}, Bytes{0x80, 0xCA}}) {
        EXPECT_EQ(connection.transmit(command), (Bytes{0x67, 0x00})) << toText(command);
    }
    EXPECT_EQ(connection.transmit({0x00, 0xA4, 0x03, 0x00}), (Bytes{0x90, 0x00}));
}

Bytes withOk(Bytes data) {
    data.insert(data.end(), {0x90, 0x00});
    return data;
}

// The card's echo (80 EC) over one connection: Lc 1 to 255, as case 3 and case 4 with Le 00
// in turn, so that the longest short command (261 bytes) crosses vpcd; then Le 1 to 256,
// whose answers reach 256 bytes and the status word.
TEST(Bench, EchoCarriesEveryShortLength) {
    VirtualBench bench;
    bench.insert(0);
    Connection connection;
    for (std::size_t lc = 1; lc <= 255; ++lc) {
        Bytes data(lc);
        for (std::size_t i = 0; i < lc; ++i) data[i] = static_cast<unsigned char>(lc + i);
        Bytes command{0x80, 0xEC, 0x00, 0x00, static_cast<unsigned char>(lc)};
        command.insert(command.end(), data.begin(), data.end());
        if (lc % 2 == 0) command.push_back(0x00);
        ASSERT_EQ(connection.transmit(command), withOk(data)) << "Lc " << lc;
    }
    for (std::size_t ne = 1; ne <= 256; ++ne) {
        Bytes pattern(ne);
        for (std::size_t i = 0; i < ne; ++i) pattern[i] = static_cast<unsigned char>(i);
        const Bytes command{0x80, 0xEC, 0x00, 0x00, static_cast<unsigned char>(ne & 0xFF)};
        ASSERT_EQ(connection.transmit(command), withOk(pattern)) << "Le " << ne;
    }
    // vpcd carries an extended command whole; the card offers short lengths only.
    Bytes extended{0x80, 0xEC, 0x00, 0x00, 0x00, 0x01, 0x00};
    extended.resize(extended.size() + 256, 0x5A);
    EXPECT_EQ(connection.transmit(extended), (Bytes{0x67, 0x00}));
    // One byte past vpcd's 2-byte message length: vpcd drops the card instead.
    extended.resize(65536, 0x5A);
    EXPECT_EQ(connection.transmit(extended), std::nullopt);
    EXPECT_EQ(connection.transmit({0x80, 0xEC, 0x00, 0x00, 0x01}), std::nullopt);
}

// vpcd forwards nothing of an empty command and waits for an answer all the same: no card
// can answer it. Taking the card out is what releases the caller.
TEST(Bench, EmptyCommandWaitsUntilTheCardIsTakenOut) {
    VirtualBench bench;
    bench.insert(0);
    Connection connection;
    auto answer = std::async(std::launch::async, [&connection] { return connection.transmit({}); });
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(2)), std::future_status::timeout);
    bench.remove(0);
    // vpcd reports the removal as an empty response with success: no status word.
    const auto response = answer.get();
    EXPECT_TRUE(!response || response->size() < 2);
}

// As scripts/run.sh starts it: the PIN in the environment of vbench.sh.
TEST(Bench, PinFromTheEnvironmentReachesTheCardAlone) {
    ::setenv(kPinVariable, kPin.c_str(), 1);
    VirtualBench bench;
    bench.insert(0);
    ::unsetenv(kPinVariable);

    const std::string pcscdEnvironment = procFile(bench.pcscdPid(), "environ");
    ASSERT_FALSE(pcscdEnvironment.empty());
    EXPECT_EQ(pcscdEnvironment.find(kPinVariable), std::string::npos);
    EXPECT_EQ(pcscdEnvironment.find(kPin), std::string::npos);
    EXPECT_NE(procFile(bench.cardPid(0), "environ").find(std::string(kPinVariable) + "=" + kPin),
              std::string::npos);
    EXPECT_EQ(procFile(bench.cardPid(0), "cmdline").find(kPin), std::string::npos);

    Connection connection;
    EXPECT_EQ(connection.transmit(kVerify), (Bytes{0x90, 0x00}));
}

TEST(Bench, PinFromAFileStaysOffTheCardsCommandLine) {
    VirtualBench bench;
    const auto pinFile = bench.dir() / "pin";
    std::ofstream(pinFile) << kPin << '\n';
    bench.insert(0, {"--pin-file", pinFile.string()});

    const std::string cmdline = procFile(bench.cardPid(0), "cmdline");
    EXPECT_NE(cmdline.find("--pin-file"), std::string::npos) << "the right process was read";
    EXPECT_EQ(cmdline.find(kPin), std::string::npos);
    EXPECT_EQ(procFile(bench.cardPid(0), "environ").find(kPinVariable), std::string::npos);

    Connection connection;
    EXPECT_EQ(connection.transmit(kVerify), (Bytes{0x90, 0x00}));
}

}  // namespace
