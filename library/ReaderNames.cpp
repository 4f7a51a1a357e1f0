#include "ReaderNames.h"

#include <cstddef>

namespace xbr {
namespace {

// Appends one character to a bounded field; what does not fit is dropped.
class FieldWriter {
  public:
    template <std::size_t N>
    explicit FieldWriter(char (&field)[N]) : field_(field), capacity_(N - 1) {}
    ~FieldWriter() { field_[used_] = '\0'; }
    FieldWriter(const FieldWriter&) = delete;
    FieldWriter& operator=(const FieldWriter&) = delete;

    void Put(char c) {
        if (used_ < capacity_) field_[used_++] = c;
    }

  private:
    char* field_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

}  // namespace

void SplitReaderName(const char* name, ReaderEntry& entry) {
    const char* p = name;
    {
        FieldWriter manufacturer(entry.manufacturerID);
        // The first character belongs to the first word even when it is a space; an empty
        // name has none, and its terminator must not be stepped over.
        if (*p != '\0') manufacturer.Put(*p++);
        while (*p != '\0' && *p != ' ') manufacturer.Put(*p++);
    }
    {
        FieldWriter slot(entry.slotDescription);
        if (*p == ' ') {
            ++p;
            int separators = 0;
            while (*p != '\0') {
                const char c = *p++;
                slot.Put(c);
                if (c == ' ' && ++separators == 2) break;
            }
        }
    }
    {
        FieldWriter whole(entry.szReader);
        for (const char* q = name; *q != '\0'; ++q) whole.Put(*q);
    }
}

}  // namespace xbr
