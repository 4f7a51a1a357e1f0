#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace qel {

// A reader as the listing shows it: the entry text ("KVR480 00 ") and the full name.
struct ListedReader {
    QString text;
    QString fullName;
};

// The reader that a name given on the command line means, among the supported ones: the
// reader of that full name, else the first whose entry text is the name (the entry's
// trailing space may be left out, as a shell user would); with no name, the first
// supported reader. -1 when none fits. Full names win, since two slots of one model share
// their entry text and only the full name tells them apart.
int PickReader(const std::vector<ListedReader>& listed, const QString& wanted,
               const std::function<bool(const QString& text)>& supported);

}  // namespace qel
