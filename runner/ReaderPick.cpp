/*
 * Maps a command-line reader name to an index in the listing by up to three linear scans in fixed
 * order, each skipping readers that the supported test rejects.
 */
#include "ReaderPick.h"

namespace qel {

int PickReader(const std::vector<ListedReader>& listed, const QString& wanted,
               const std::function<bool(const QString& text)>& supported) {
    const auto first = [&](const std::function<bool(const ListedReader&)>& fits) {
        for (std::size_t i = 0; i < listed.size(); ++i) {
            // Even an exact full-name match is passed over when its entry text is not supported.
            if (supported(listed[i].text) && fits(listed[i])) return static_cast<int>(i);
        }
        return -1;
    };
    if (wanted.isEmpty()) return first([](const ListedReader&) { return true; });
    const int byName = first([&](const ListedReader& r) { return r.fullName == wanted; });
    if (byName >= 0) return byName;
    // With the space appended, "KVR480 00" also matches the entry text "KVR480 00 ".
    return first(
        [&](const ListedReader& r) { return r.text == wanted || r.text == wanted + u' '; });
}

}  // namespace qel
