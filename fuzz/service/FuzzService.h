// A PC/SC service whose every answer comes from the fuzzer's bytes: return codes at any
// call, reader lists, ATRs and responses of any length. It keeps the service's side of
// the contract (it writes only within the lengths it is given and frees what it
// allocated), so whatever goes wrong is the caller's doing.
#ifndef QEL_FUZZ_SERVICE_H
#define QEL_FUZZ_SERVICE_H

#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"

// Starts a new run over these bytes; the stream is shared with the fuzz target.
extern "C" __attribute__((visibility("default"))) void FuzzServiceFeed(const std::uint8_t* data,
                                                                       std::size_t size);
qel::fuzz::FuzzInput& FuzzServiceInput() __attribute__((visibility("default")));
// Reader lists the caller has not given back.
extern "C" __attribute__((visibility("default"))) long FuzzServiceOutstandingLists();

#endif
