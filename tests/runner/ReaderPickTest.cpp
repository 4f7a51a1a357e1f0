#include <gtest/gtest.h>

#include "ReaderPick.h"

namespace qel {
namespace {

// Two slots of one model share their entry text; an unsupported reader is listed first.
const std::vector<ListedReader> kListed{{"Pad 00 ", "Other Pad 00 00"},
                                        {"KVR480 00 ", "Acme KVR480 00 00"},
                                        {"KVR480 00 ", "Acme KVR480 00 01"}};

TEST(PickReader, FullNameEntryTextOrTheFirstSupported) {
    const auto supported = [](const QString& text) { return text.startsWith("KVR480"); };
    const struct {
        const char* wanted;
        int index;
    } cases[] = {
        {"", 1},                   // the first supported, not the first listed
        {"Acme KVR480 00 01", 2},  // the full name tells the slots apart
        {"KVR480 00 ", 1},         // the entry text: its first reader
        {"KVR480 00", 1},          // without the entry's trailing space
        {"Other Pad 00 00", -1},   // listed, but not supported
        {"KVR480", -1},            // a prefix is no name
        {"Acme KVR480 00 02", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(PickReader(kListed, QString::fromLatin1(c.wanted), supported), c.index);
    }
    EXPECT_EQ(PickReader({}, QString(), supported), -1);
}

}  // namespace
}  // namespace qel
