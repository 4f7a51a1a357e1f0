#pragma once

#include <QString>
#include <vector>

namespace qel::report {

// Why the page may not go to `output`, or empty when it may: it is one of the files to read
// (the shell's glob after a forgotten name hands -o the first record), or a file that is
// there and is not a page of this program. A page of an earlier run is replaced.
QString RefusedOutput(const QString& output, const std::vector<QString>& inputs);

}  // namespace qel::report
