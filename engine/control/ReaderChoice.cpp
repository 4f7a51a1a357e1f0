/*
 * Finds a listed PC/SC reader again by its full name, and falls back to the slot description text
 * when no listed reader has that name.
 */
#include "control/ReaderChoice.h"

#include <cstring>

namespace qel {

std::string FullReaderName(const ReaderEntry& entry) {
    // strnlen stops at the field's size, so a name that fills szReader without a NUL is taken
    // whole and never read past.
    return std::string(entry.szReader, strnlen(entry.szReader, sizeof entry.szReader));
}

int FindReaderByName(std::span<const ReaderEntry> listed, const std::string& fullName) {
    if (fullName.empty()) return -1;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (FullReaderName(listed[i]) == fullName) return static_cast<int>(i);
    }
    return -1;
}

int ReselectedIndex(std::span<const ReaderEntry> listed, const std::string& chosenFullName,
                    const SelectedName& selectedText) {
    if (const int byName = FindReaderByName(listed, chosenFullName); byName >= 0) return byName;
    int byText = -1;
    // Without a name match, each matching entry overwrites byText, so the last one with equal text
    // wins.
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const ReaderEntry& entry = listed[i];
        if (CutSelectedName(entry.slotDescription, sizeof entry.slotDescription) == selectedText) {
            byText = static_cast<int>(i);
        }
    }
    return byText;
}

}  // namespace qel
