// How the listing fills the caller's records and what it asks of the service.
#include <string>
#include <vector>

#include "LibraryFixture.h"

namespace {

// Result of one listing: the return code, the count written back, and the records filled.
struct Listing {
    int32_t rc;
    uint32_t count;
    std::vector<ReaderEntry> entries;
};

// Scripts the exact multi-string, then lists into as many records as XBR_MAX_READERS allows.
Listing ListWith(const std::string& multiString) {
    fake_pcsc_set_reader_list(multiString.data(), multiString.size());
    Listing out{0, 0, std::vector<ReaderEntry>(XBR_MAX_READERS)};
    XBR_READERSTATE states[XBR_MAX_READERS] = {};
    out.rc = ListReader_WIN(0x1C0C0001, out.entries.data(), states, &out.count);
    return out;
}

// Each row gives the split the library must make of one name: with two or three words everything
// after the first space is the slot text; with four the slot ends at the third space and keeps it
// ('KVR480 00 '); with five it stops after the third word ('KVR480 Dual '). The long rows show the
// caps: 127 characters for manufacturerID and slotDescription, 255 for szReader.
TEST_F(LibraryTest, ReaderNameFieldsFollowTheWords) {
    const std::string k300(300, 'R');
    const std::string k200(200, 'M');
    const struct {
        const char* why;
        std::string name;
        std::string manufacturerID;
        std::string slotDescription;
        std::string szReader;
    } rows[] = {
        {"one word", "Reader", "Reader", "", "Reader"},
        {"two words", "Acme KVR480", "Acme", "KVR480", "Acme KVR480"},
        {"three words", "Acme KVR480 00", "Acme", "KVR480 00", "Acme KVR480 00"},
        {"four words", "Acme KVR480 00 01", "Acme", "KVR480 00 ", "Acme KVR480 00 01"},
        {"five words", "Acme KVR480 Dual 00 01", "Acme", "KVR480 Dual ", "Acme KVR480 Dual 00 01"},
        {"leading space", " Acme KVR480 00", " Acme", "KVR480 00", " Acme KVR480 00"},
        {"double space", "Acme  KVR480 00", "Acme", " KVR480 ", "Acme  KVR480 00"},
        {"trailing space", "Acme ", "Acme", "", "Acme "},
        {"three hundred characters", k300, k300.substr(0, 127), "", k300.substr(0, 255)},
        {"long words", k200 + " " + k200 + " 00", k200.substr(0, 127), k200.substr(0, 127),
         (k200 + " " + k200 + " 00").substr(0, 255)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // The fixture resets only once per test, so each row resets the fake and opens again to
        // start clean.
        fake_pcsc_reset();
        Open();
        // Two NULs: one ends the name and one is the empty name that ends the list.
        const Listing listing = ListWith(row.name + std::string(1, '\0') + std::string(1, '\0'));
        ASSERT_EQ(listing.rc, XBR_SUCCESS);
        ASSERT_EQ(listing.count, 1u);
        EXPECT_EQ(listing.entries[0].manufacturerID, row.manufacturerID);
        EXPECT_EQ(listing.entries[0].slotDescription, row.slotDescription);
        EXPECT_EQ(listing.entries[0].szReader, row.szReader);
        // The list the service allocated must be released after every listing, successful ones
        // included.
        EXPECT_EQ(fake_pcsc_outstanding_lists(), 0);
    }
}

// Builds "Acme KVR480 00 0" up to count - 1, each 17 bytes with its NUL, then the closing empty
// name; for count 2 that is 35 bytes.
std::string Names(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) list += "Acme KVR480 00 " + std::to_string(i) + '\0';
    return list + '\0';
}

// Twelve readers are offered; only the first ten in list order are kept, and only those ten are
// passed to SCardGetStatusChange.
TEST_F(LibraryTest, AtMostTenReadersInTheServicesOrder) {
    Open();
    const Listing listing = ListWith(Names(12));
    ASSERT_EQ(listing.rc, XBR_SUCCESS);
    EXPECT_EQ(listing.count, 10u);
    EXPECT_STREQ(listing.entries[0].szReader, "Acme KVR480 00 0");
    EXPECT_STREQ(listing.entries[9].szReader, "Acme KVR480 00 9");
    EXPECT_EQ(fake_pcsc_record(FAKE_GET_STATUS_CHANGE)->reader_count, 10u);
    EXPECT_EQ(fake_pcsc_outstanding_lists(), 0);
}

// A list holding only the closing NUL is success with zero readers, and the status query is
// skipped since it would have no records.
TEST_F(LibraryTest, AnEmptyListIsNoReaderAndNoStatusQuery) {
    Open();
    const Listing listing = ListWith(std::string(1, '\0'));
    EXPECT_EQ(listing.rc, XBR_SUCCESS);
    EXPECT_EQ(listing.count, 0u);
    EXPECT_EQ(fake_pcsc_record(FAKE_GET_STATUS_CHANGE)->count, 0u);
    EXPECT_EQ(fake_pcsc_outstanding_lists(), 0);
}

// Three readers: absent, present, and present with extra bits in dwEventState.
TEST_F(LibraryTest, CardPresenceIsReportedPerReader) {
    fake_pcsc_add_reader("Acme KVR480 00 00", 0);
    fake_pcsc_add_reader("Acme KVR480 00 01", 1);
    // Present together with other bits and the event counter in the upper half.
    fake_pcsc_add_reader("Acme KVR480 00 02", 0);
    fake_pcsc_set_event_state(2, 0x00370122);
    Open();
    ReaderEntry entries[XBR_MAX_READERS] = {};
    entries[0].dwCardPresent = 1;  // stale values from an earlier listing must be replaced
    XBR_READERSTATE states[XBR_MAX_READERS] = {};
    uint32_t count = 0;
    ASSERT_EQ(ListReader_WIN(0x1C0C0001, entries, states, &count), XBR_SUCCESS);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(entries[0].dwCardPresent, 0);
    EXPECT_EQ(entries[1].dwCardPresent, 1);
    // The third reader reports 0x00370122, so presence must be decided by testing the present bit,
    // not by comparing the whole state.
    EXPECT_EQ(entries[2].dwCardPresent, 1);
}

// Checks every service argument of a listing: user scope, no group filter, SCARD_AUTOALLOCATE so
// the service allocates the list and the library frees it with the same context, an infinite wait,
// and every record's current state set to UNAWARE.
TEST_F(LibraryTest, ListingAsksTheServiceAsAgreed) {
    fake_pcsc_add_reader("Acme KVR480 00 00", 1);
    fake_pcsc_add_reader("Acme KVR480 00 01", 0);
    fake_pcsc_set_context_handle(static_cast<SCARDCONTEXT>(0x7FFF00001234));
    const SCARDCONTEXT context = Open();
    EXPECT_EQ(context, static_cast<SCARDCONTEXT>(0x7FFF00001234)) << "handles are never cut";
    EXPECT_EQ(fake_pcsc_record(FAKE_ESTABLISH_CONTEXT)->scope, SCARD_SCOPE_USER);

    ReaderEntry entries[XBR_MAX_READERS] = {};
    XBR_READERSTATE states[XBR_MAX_READERS] = {};
    states[0].dwCurrentState = SCARD_STATE_PRESENT;  // whatever the caller left there
    uint32_t count = 0;
    ASSERT_EQ(ListReader_WIN(context, entries, states, &count), XBR_SUCCESS);
    const FakeCallRecord* list = fake_pcsc_record(FAKE_LIST_READERS);
    EXPECT_EQ(list->context, context);
    EXPECT_EQ(list->groups, nullptr);
    EXPECT_EQ(list->length_in, static_cast<DWORD>(SCARD_AUTOALLOCATE));
    const FakeCallRecord* query = fake_pcsc_record(FAKE_GET_STATUS_CHANGE);
    EXPECT_EQ(query->context, context);
    EXPECT_EQ(query->timeout, static_cast<DWORD>(INFINITE));
    EXPECT_EQ(query->reader_count, 2u);
    EXPECT_EQ(query->current_states[0], static_cast<DWORD>(SCARD_STATE_UNAWARE));
    EXPECT_EQ(query->current_states[1], static_cast<DWORD>(SCARD_STATE_UNAWARE));
    EXPECT_EQ(fake_pcsc_record(FAKE_FREE_MEMORY)->context, context);

    ASSERT_EQ(CloseLibrary_WIN(context), XBR_SUCCESS);
    EXPECT_EQ(fake_pcsc_record(FAKE_RELEASE_CONTEXT)->context, context);
}

// With null records the library only counts names; no status query is made and the list is still
// released.
TEST_F(LibraryTest, WithoutEntriesReadersAreOnlyCounted) {
    fake_pcsc_add_reader("Acme KVR480 00 00", 1);
    fake_pcsc_add_reader("Acme KVR480 00 01", 1);
    Open();
    uint32_t count = 0;
    EXPECT_EQ(ListReader_WIN(0x1C0C0001, nullptr, nullptr, &count), XBR_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(fake_pcsc_record(FAKE_GET_STATUS_CHANGE)->count, 0u);
    EXPECT_EQ(fake_pcsc_outstanding_lists(), 0);
}

// The names are copied before the status query, so they survive its failure, while presence keeps
// its initial 0.
TEST_F(LibraryTest, AFailedStatusQueryStillReleasesTheListAndKeepsTheNames) {
    fake_pcsc_add_reader("Acme KVR480 00 00", 1);
    Open();
    fake_pcsc_set_result(FAKE_GET_STATUS_CHANGE, SCARD_E_TIMEOUT);
    ReaderEntry entries[XBR_MAX_READERS] = {};
    XBR_READERSTATE states[XBR_MAX_READERS] = {};
    uint32_t count = 0;
    EXPECT_EQ(ListReader_WIN(0x1C0C0001, entries, states, &count),
              XBR_PCSC_SCARDGETSTATUSCHANGE_ERR);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(entries[0].slotDescription, "KVR480 00 ");
    EXPECT_EQ(entries[0].dwCardPresent, 0) << "not updated by a failed query";
    EXPECT_EQ(fake_pcsc_outstanding_lists(), 0);
}

// After reset no list is scripted at all, unlike the single-NUL list above; the expected result is
// XBR_PCSC_NO_READER_FOUND_ERR with the count cleared from 5 and nothing to free.
TEST_F(LibraryTest, AFailedListingCountsNothing) {
    Open();
    ReaderEntry entries[XBR_MAX_READERS] = {};
    XBR_READERSTATE states[XBR_MAX_READERS] = {};
    uint32_t count = 5;
    EXPECT_EQ(ListReader_WIN(0x1C0C0001, entries, states, &count), XBR_PCSC_NO_READER_FOUND_ERR);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(fake_pcsc_record(FAKE_FREE_MEMORY)->count, 0u) << "there is no list to release";
}

}  // namespace
