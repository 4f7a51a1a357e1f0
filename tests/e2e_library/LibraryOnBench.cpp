/*
 * Runs the reader access library's entry points against a virtual bench, each test working from
 * the bench's folder. SetUp saves the current folder and switches into the bench's; TearDown
 * closes every context still listed and switches back. openLibrary lists each context it opens and
 * closeLibrary takes it off, so tear-down closes only what a test left open. connect and transmit
 * call the library with fixed-capacity buffers and copy back only the length it reports, clamped
 * to that capacity.
 */
#include "LibraryOnBench.h"

#include <algorithm>

namespace qel::e2e {

Bytes hex(const std::string& text) {
    return vcard::parseHex(text).value();
}

void LibraryOnBench::SetUp() {
    previousFolder_ = std::filesystem::current_path();
    std::filesystem::current_path(bench.dir());
}

void LibraryOnBench::TearDown() {
    // Contexts are closed before the folder is restored, while the bench folder is still current;
    // their return codes are not checked.
    for (auto context : openContexts_) CloseLibrary_WIN(context);
    std::filesystem::current_path(previousFolder_);
}

SCARDCONTEXT LibraryOnBench::openLibrary() {
    SCARDCONTEXT context = 0;
    // EXPECT, not ASSERT: a failed start still lists the context and returns it, so the test runs
    // on and tear-down still calls CloseLibrary_WIN for it.
    EXPECT_EQ(InitLibrary_WIN(&context), XBR_SUCCESS);
    openContexts_.push_back(context);
    return context;
}

int32_t LibraryOnBench::closeLibrary(SCARDCONTEXT context) {
    // Every listed copy of the context is removed, and CloseLibrary_WIN is called even for a
    // context that was never listed.
    std::erase(openContexts_, context);
    return CloseLibrary_WIN(context);
}

int32_t LibraryOnBench::connect(SCARDCONTEXT context, int slot, Connection& connection) {
    std::array<uint8_t, XBR_ATR_CAPACITY> atr{};
    // The length goes in as the buffer's capacity and comes back as the ATR's length.
    uint32_t atrLength = atr.size();
    const std::string reader = test::VirtualBench::readerName(slot);
    const int32_t code =
        InitReader_WIN(context, reader.c_str(), &connection.card, &connection.protocol,
                       &connection.state, atr.data(), &atrLength);
    // The clamp keeps the copy inside the buffer even if the library reports more bytes than fit;
    // the ATR is filled in on failure too.
    connection.atr.assign(atr.begin(), atr.begin() + std::min<uint32_t>(atrLength, atr.size()));
    return code;
}

int32_t LibraryOnBench::transmit(const Connection& connection, const Bytes& command,
                                 Bytes& response) {
    std::array<uint8_t, XBR_APDU_CAPACITY> buffer{};
    uint32_t length = buffer.size();
    const int32_t code =
        PcSc_SR_WIN(connection.card, connection.protocol, static_cast<uint32_t>(command.size()),
                    command.data(), buffer.size(), &length, buffer.data());
    // The response is assigned whatever the code, so after a failure it holds the bytes the
    // reported length covers.
    response.assign(buffer.begin(), buffer.begin() + std::min<uint32_t>(length, buffer.size()));
    return code;
}

}  // namespace qel::e2e
