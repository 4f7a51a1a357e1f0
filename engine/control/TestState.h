#pragma once

#include <XbrPcScWin.h>
#include <XbrTestCardPin.h>

#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace qel {

inline constexpr uint32_t kApduCapacity = XBR_APDU_CAPACITY;  // 288
inline constexpr uint32_t kTraceCapacity = 1024;
inline constexpr uint32_t kAtrCapacity = XBR_ATR_CAPACITY;  // 33
inline constexpr std::size_t kMaxReaders = XBR_MAX_READERS;
inline constexpr std::size_t kSelectedNameCapacity = 64;  // 63 characters and a zero

inline constexpr uint32_t kPseSelectLength = 20;
// VERIFY: its five fixed bytes, then the PIN.
inline constexpr uint32_t kVerifyHeaderLength = 5;
inline constexpr uint32_t kVerifyPinLength = kVerifyHeaderLength + xbr::kTestCardPinLength;
inline constexpr uint32_t kWriteRecLength = 71;
inline constexpr uint32_t kUpdateRecLength = 69;

// SELECT by DF name of the payment system environment "1PAY.SYS.DDF01", with Le 00.
inline constexpr std::array<uint8_t, kPseSelectLength> kPseSelectCommand{
    0x00, 0xA4, 0x04, 0x00, 0x0E, '1', 'P', 'A', 'Y', '.',
    'S',  'Y',  'S',  '.',  'D',  'D', 'F', '0', '1', 0x00};

// Eight runs of eight bytes, the ASCII digits one to eight.
constexpr std::array<uint8_t, 64> MakeRecordPattern() {
    std::array<uint8_t, 64> pattern{};
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<uint8_t>('1' + i / 8);
    }
    return pattern;
}

// A record command: its fixed leading bytes followed by the record pattern.
template <std::size_t N>
constexpr std::array<uint8_t, N> WithRecordPattern(std::initializer_list<uint8_t> head) {
    std::array<uint8_t, N> command{};
    std::size_t i = 0;
    for (uint8_t byte : head) command[i++] = byte;
    for (uint8_t byte : MakeRecordPattern()) command[i++] = byte;
    return command;
}

// Command templates: the commands the card script and the PSE loop send. ReadRec and
// UpdateRec keep the last record number they used in P1, and VerifyPin carries the PIN
// behind its five fixed bytes, so these live with the rest of the working data rather than
// as constants.
struct CommandTemplates {
    std::array<uint8_t, kPseSelectLength> PseSelectCommand = kPseSelectCommand;
    std::array<uint8_t, 4> SelectPfCommand{0x00, 0xA4, 0x03, 0x00};
    std::array<uint8_t, 7> SelectDfCommand{0x00, 0xA4, 0x01, 0x00, 0x02, 0x46, 0x40};
    std::array<uint8_t, 7> SelectEfCommand{0x00, 0xA4, 0x02, 0x00, 0x02, 0x00, 0x04};
    std::array<uint8_t, kVerifyPinLength> VerifyPinCommand{
        0x00, 0x20, 0x00, 0x10, static_cast<uint8_t>(xbr::kTestCardPinLength)};
    std::array<uint8_t, 5> ReadRecCommand{0x00, 0xB2, 0x01, 0x04, 0x40};
    std::array<uint8_t, kWriteRecLength> WriteRecCommand =
        WithRecordPattern<kWriteRecLength>({0x00, 0xD2, 0x00, 0x05, 0x42, 0x01, 0x40});
    std::array<uint8_t, kUpdateRecLength> UpdateRecCommand =
        WithRecordPattern<kUpdateRecLength>({0x00, 0xD2, 0x01, 0x04, 0x40});
};

// Command buffer: every command and response passes through these.
struct CommandBuffer {
    std::array<uint8_t, kApduCapacity> SendBuffer{};
    uint32_t SendLength = 0;
    std::array<uint8_t, kApduCapacity> RecvBuffer{};
    uint32_t RecvLength = kApduCapacity;
    std::array<char, kTraceCapacity> SendTrace{};
    std::array<char, kTraceCapacity> RecvTrace{};

    // The command to send next, cut to the buffer's capacity.
    void load(std::span<const uint8_t> command) {
        const std::size_t length = std::min<std::size_t>(command.size(), kApduCapacity);
        SendLength = static_cast<uint32_t>(length);
        std::copy_n(command.begin(), length, SendBuffer.begin());
    }
};

// The connection to the service and to the powered card. The platform's own handle types:
// 8 bytes with pcsc-lite on 64-bit Linux.
struct Connection {
    SCARDCONTEXT hContext = 0;
    SCARDHANDLE hCard = 0;
    uint32_t dwState = 0;
    uint32_t dwActiveProtocol = 0;
    uint32_t AtrLength = kAtrCapacity;
    std::array<uint8_t, kAtrCapacity> AtrBuffer{};
};

// The readers of the last listing and the operator's accepted text.
struct ReaderTable {
    std::array<ReaderEntry, kMaxReaders> ReaderList{};
    std::array<XBR_READERSTATE, kMaxReaders> ReaderStates{};
    uint32_t ReaderCount = 0;
    std::array<char, kSelectedNameCapacity> SelectedReaderName{};
    std::array<char, 128> SupportedReaderName{'K', 'V', 'R', '4', '8', '0'};
};

// The utility's one working record: one instance for the whole run, kept across reloads.
// The exchange, the script, the PSE loop and reader discovery are each handed only the
// part they work on.
struct TestState {
    CommandBuffer buffer;
    Connection connection;
    ReaderTable readers;

    std::array<char, 128> StatusText{};
    int32_t CountDown = 10;
    int32_t PseRound = 0;
    QString ResultFileName;

    int32_t AutoReloadCountDown = 20;
    int32_t RecordNumber = 1;
    int32_t LoopCount = 3;

    CommandTemplates Commands;

    int32_t lReturn = 0;
};

}  // namespace qel
