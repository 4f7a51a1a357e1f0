// Tracing is switched on for the whole process once the file has been seen, so the cases
// that need it still off run in a process of their own.
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// File modes do not bind root, a read-only mount binds everyone: as root the case runs in
// a mount namespace of its own (see CMakeLists.txt) and mounts the file read-only over
// itself; otherwise the file's mode is enough.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const char* path) : path_(path), mounted_(geteuid() == 0) {
        if (mounted_) {
            EXPECT_EQ(mount(path_, path_, nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
            EXPECT_EQ(mount(nullptr, path_, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
                << std::strerror(errno);
        } else {
            EXPECT_EQ(chmod(path_, 0444), 0);
        }
    }
    ~ReadOnlyFile() { mounted_ ? umount(path_) : chmod(path_, 0644); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  private:
    const char* path_;
    bool mounted_;
};

TEST_F(LibraryTest, AReadOnlyFileKeepsTracingOff) {
    CreateTraceFile();
    {
        const ReadOnlyFile readOnly("PcScLog.txt");
        ASSERT_EQ(std::fopen("PcScLog.txt", "rb+"), nullptr)
            << "the file must not open for writing";
        OpenListClose();
        EXPECT_EQ(ReadTraceFile(), "");
    }
    // The switch stayed off: had it come on, the next initialisation would create the file.
    ASSERT_TRUE(std::filesystem::remove("PcScLog.txt"));
    OpenListClose();
    EXPECT_FALSE(TraceFileExists());
}

}  // namespace
