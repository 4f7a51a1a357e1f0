// The reader access library against a private pcscd with virtual readers and cards.
#ifndef QEL_E2E_LIBRARY_ON_BENCH_H
#define QEL_E2E_LIBRARY_ON_BENCH_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Hex.h"
#include "VirtualBench.h"
#include "XbrPcScWin.h"

namespace qel::e2e {

using vcard::Bytes;

// The bytes of a hexadecimal text that the test itself wrote, so it is valid.
Bytes hex(const std::string& text);
inline std::string hexText(const Bytes& bytes) {
    return vcard::toHex(bytes);
}

// One card connection as InitReader_WIN hands it out.
struct Connection {
    SCARDHANDLE card = 0;
    uint32_t protocol = 0;
    uint32_t state = 0;
    Bytes atr;
};

// Each test works in its bench's folder, so a "PcScLog.txt" that a test creates (and the
// library's trace switch, which stays on for the process) never reaches the build tree.
class LibraryOnBench : public ::testing::Test {
  protected:
    explicit LibraryOnBench(int readers = test::VirtualBench::kDefaultReaders) : bench(readers) {}
    void SetUp() override;
    void TearDown() override;

    // InitLibrary_WIN with a check; the context is released by CloseLibrary_WIN in a test or
    // at tear-down.
    SCARDCONTEXT openLibrary();
    int32_t closeLibrary(SCARDCONTEXT context);
    int32_t connect(SCARDCONTEXT context, int slot, Connection& connection);
    // PcSc_SR_WIN with a 288-byte response buffer; the response lands in response.
    int32_t transmit(const Connection& connection, const Bytes& command, Bytes& response);

    test::VirtualBench bench;

  private:
    std::vector<SCARDCONTEXT> openContexts_;
    std::filesystem::path previousFolder_;
};

}  // namespace qel::e2e

#endif
