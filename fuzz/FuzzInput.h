// The fuzzer's bytes as a stream of decisions. Once the bytes run out every read gives
// zero, so a short input still makes a whole, deterministic run.
#ifndef QEL_FUZZ_INPUT_H
#define QEL_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// A broken property names itself before the crash: a CI machine's artefacts are gone
// after its run, and its log is all that is left to replay the failure from.
#define QEL_FUZZ_FAIL_IF(condition)                                                    \
    do {                                                                               \
        if (condition) {                                                               \
            std::fprintf(stderr, "fuzz check failed: %s:%d: %s\n", __FILE__, __LINE__, \
                         #condition);                                                  \
            __builtin_trap();                                                          \
        }                                                                              \
    } while (false)

namespace qel::fuzz {

class FuzzInput {
  public:
    FuzzInput() = default;
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return used_ >= size_; }

    std::uint8_t byte() { return empty() ? 0 : data_[used_++]; }

    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
        return value;
    }

    // A number from 0 to limit, both included.
    std::size_t upTo(std::size_t limit) {
        const std::size_t raw = limit < 256 ? byte() : (std::size_t{byte()} << 8) | byte();
        return raw % (limit + 1);
    }

    std::vector<std::uint8_t> bytes(std::size_t count) {
        std::vector<std::uint8_t> out(count);
        for (auto& b : out) b = byte();
        return out;
    }

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t used_ = 0;
};

}  // namespace qel::fuzz

#endif
