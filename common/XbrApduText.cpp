#include "XbrApduText.h"

namespace xbr {

bool CarriesReferenceData(const uint8_t* command, std::size_t length) {
    if (length <= kCommandHeaderLength) return false;
    switch (command[1]) {
        case 0x20:  // VERIFY
        case 0x21:  // VERIFY, data as BER-TLV
        case 0x24:  // CHANGE REFERENCE DATA
        case 0x2C:  // RESET RETRY COUNTER
            return true;
        default:
            return false;
    }
}

std::size_t MaskedFrom(const uint8_t* command, std::size_t length) {
    return CarriesReferenceData(command, length) ? kCommandHeaderLength : length;
}

char* HexBytes(char* out, const uint8_t* bytes, std::size_t from, std::size_t to,
               std::size_t maskFrom) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // A table lookup per digit: the library writes every exchange through here while tracing.
    for (std::size_t i = from; i < to; ++i) {
        if (i >= maskFrom) {
            out[0] = '*';
            out[1] = '*';
        } else {
            out[0] = kDigits[bytes[i] >> 4];
            out[1] = kDigits[bytes[i] & 0x0F];
        }
        out[2] = ' ';
        out += 3;
    }
    return out;
}

}  // namespace xbr
