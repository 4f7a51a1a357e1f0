// Tracing is switched on for the whole process once the file has been seen, so the cases
// that need it still off run in a process of their own.
#include "LibraryFixture.h"

namespace {

void OpenListClose() {
    fake_pcsc_add_reader("Acme KVR480 00 00", 1);
    SCARDCONTEXT context = 0;
    ASSERT_EQ(InitLibrary_WIN(&context), XBR_SUCCESS);
    ReaderEntry entries[XBR_MAX_READERS] = {};
    XBR_READERSTATE states[XBR_MAX_READERS] = {};
    uint32_t count = 0;
    ASSERT_EQ(ListReader_WIN(context, entries, states, &count), XBR_SUCCESS);
    ASSERT_EQ(CloseLibrary_WIN(context), XBR_SUCCESS);
}

TEST_F(LibraryTest, WithoutTheFileNothingIsCreated) {
    OpenListClose();
    EXPECT_FALSE(TraceFileExists());
}

// Registered to run as an unprivileged user: root may write any file.
TEST_F(LibraryTest, AReadOnlyFileKeepsTracingOff) {
    CreateTraceFile();
    ASSERT_EQ(chmod("PcScLog.txt", 0444), 0);
    ASSERT_NE(access("PcScLog.txt", W_OK), 0) << "this case needs a user that file modes bind";
    OpenListClose();
    EXPECT_EQ(ReadTraceFile(), "");
    // The switch stayed off: a writable file found later turns tracing on from then.
    ASSERT_EQ(chmod("PcScLog.txt", 0644), 0);
    OpenListClose();
    EXPECT_EQ(ReadTraceFile().rfind("LoadLibrary WINSCARD.DLL Success\r\n", 0), 0u);
}

}  // namespace
