/*
 * Emulates a small file system and PIN check: process dispatches by INS, and state kept between
 * commands decides each answer. A record access needs the master file (after power-up or SELECT
 * parent), then SELECT of DF 46 40, then SELECT of EF 00 04, and a verified PIN. powerCycle and
 * leaveFileSystem reset parts of that state from outside.
 */
#include "IsoCard.h"

#include <algorithm>
#include <utility>

namespace qel::vcard {
namespace {

constexpr std::uint8_t kInsSelect = 0xA4;
constexpr std::uint8_t kInsVerify = 0x20;
constexpr std::uint8_t kInsReadRecord = 0xB2;
constexpr std::uint8_t kInsWriteRecord = 0xD2;

constexpr std::uint8_t kSelectChildDf = 0x01;
constexpr std::uint8_t kSelectEf = 0x02;
constexpr std::uint8_t kSelectParent = 0x03;
constexpr std::uint8_t kSelectByName = 0x04;
constexpr std::uint8_t kPinReference = 0x10;
constexpr std::uint8_t kRecordNumberInP1 = 0x04;

bool hasFileId(const Apdu& apdu, std::uint8_t high, std::uint8_t low) {
    return apdu.data.size() == 2 && apdu.data[0] == high && apdu.data[1] == low;
}

}  // namespace

IsoCard::IsoCard(Bytes pin) : pin_(std::move(pin)) {}

Bytes IsoCard::process(const Apdu& apdu) {
    switch (apdu.ins) {
        case kInsSelect:
            return select(apdu);
        case kInsVerify:
            return verify(apdu);
        case kInsReadRecord:
            return readRecord(apdu);
        case kInsWriteRecord:
            return writeRecord(apdu);
        default:
            return statusOnly(sw::kUnknownIns);
    }
}

void IsoCard::powerCycle() {
    verified_ = false;
    directory_ = Directory::Master;
    recordFileSelected_ = false;
}

// Foreign makes both the DF select and the EF select fail with file-not-found until a SELECT
// parent returns to the master file.
void IsoCard::leaveFileSystem() {
    directory_ = Directory::Foreign;
    recordFileSelected_ = false;
}

Bytes IsoCard::select(const Apdu& apdu) {
    if (apdu.p2 != 0x00) return statusOnly(sw::kWrongP1P2);
    switch (apdu.p1) {
        case kSelectParent:
            // The master file is its own parent here, so the script's first command
            // succeeds right after power-up.
            if (!apdu.data.empty()) return statusOnly(sw::kWrongLength);
            directory_ = Directory::Master;
            recordFileSelected_ = false;
            return statusOnly(sw::kOk);
        case kSelectChildDf:
            if (apdu.data.size() != 2) return statusOnly(sw::kWrongLength);
            // The DF is found only from the master file, so selecting 46 40 twice in a row fails
            // the second time.
            if (directory_ != Directory::Master || !hasFileId(apdu, 0x46, 0x40)) {
                return statusOnly(sw::kFileNotFound);
            }
            directory_ = Directory::Application;
            recordFileSelected_ = false;
            return statusOnly(sw::kOk);
        case kSelectEf:
            if (apdu.data.size() != 2) return statusOnly(sw::kWrongLength);
            if (directory_ != Directory::Application || !hasFileId(apdu, 0x00, 0x04)) {
                return statusOnly(sw::kFileNotFound);
            }
            recordFileSelected_ = true;
            return statusOnly(sw::kOk);
        case kSelectByName:
            // The one name this card knows is answered before the file system sees it.
            if (apdu.data.empty()) return statusOnly(sw::kWrongLength);
            // Any non-empty name that reaches this point is unknown.
            return statusOnly(sw::kFileNotFound);
        default:
            return statusOnly(sw::kWrongP1P2);
    }
}

Bytes IsoCard::verify(const Apdu& apdu) {
    if (apdu.p1 != 0x00 || apdu.p2 != kPinReference) return statusOnly(sw::kWrongP1P2);
    // A blocked PIN answers before anything else, status queries included, and powerCycle never
    // restores the tries.
    if (triesLeft_ == 0) return statusOnly(sw::kPinBlocked);
    const auto triesStatus = [this] {
        return statusOnly(static_cast<std::uint16_t>(sw::kTriesLeft | triesLeft_));
    };
    if (apdu.data.empty()) return verified_ ? statusOnly(sw::kOk) : triesStatus();
    // A PIN of the wrong length costs no try.
    if (apdu.data.size() != kPinLength) return statusOnly(sw::kWrongLength);
    if (apdu.data == pin_) {
        verified_ = true;
        triesLeft_ = kPinTries;
        return statusOnly(sw::kOk);
    }
    verified_ = false;
    // Three wrong PINs in a row bring triesLeft_ to 0, which blocks from then on; a right PIN
    // before that restores all three tries.
    --triesLeft_;
    return triesStatus();
}

// The first failing check decides the status: a bad P2 beats a missing file, which beats a missing
// PIN, which beats a record outside 1 to 24 (P1 00 or 25 included).
std::uint16_t IsoCard::recordAccessStatus(const Apdu& apdu) const {
    if (apdu.p2 != kRecordNumberInP1) return sw::kWrongP1P2;
    if (!recordFileSelected_) return sw::kNoCurrentEf;
    if (!verified_) return sw::kSecurityNotSatisfied;
    if (apdu.p1 < 1 || apdu.p1 > kRecordCount) return sw::kRecordNotFound;
    return 0;
}

Bytes IsoCard::readRecord(const Apdu& apdu) {
    if (const auto status = recordAccessStatus(apdu); status != 0) return statusOnly(status);
    // READ RECORD must carry no data and must have an Le.
    if (!apdu.data.empty() || !apdu.ne) return statusOnly(sw::kWrongLength);
    // An Le shorter than 64 gets the wrong-Le status with 64 in its low byte; any longer Le gets
    // the 64 bytes.
    if (*apdu.ne < kRecordLength) {
        return statusOnly(static_cast<std::uint16_t>(sw::kWrongLe | kRecordLength));
    }
    const auto& record = records_[apdu.p1 - 1u];
    Bytes response(record.begin(), record.end());
    appendStatus(response, sw::kOk);
    return response;
}

Bytes IsoCard::writeRecord(const Apdu& apdu) {
    // P2 05 (the proprietary form with record number and length inside the data) is
    // reserved in ISO/IEC 7816-4 and refused as such by the parameter check.
    if (const auto status = recordAccessStatus(apdu); status != 0) return statusOnly(status);
    if (apdu.data.size() != kRecordLength) return statusOnly(sw::kWrongLength);
    // The whole record is replaced; records start zeroed and survive power cycles.
    std::ranges::copy(apdu.data, records_[apdu.p1 - 1u].begin());
    return statusOnly(sw::kOk);
}

}  // namespace qel::vcard
