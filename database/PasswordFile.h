#pragma once

#include <QString>

#include "DatabaseTarget.h"

namespace qel::db {

// The password file libpq reads for the address (its passfile, else PGPASSFILE, else
// ~/.pgpass) when it is there and libpq passes it over: open to the group or the world, or
// not a plain file. libpq tells so itself, unprefixed, at every connection: every two seconds
// while the database is away. A program checks it once before connecting and says it once;
// empty when there is nothing to say, also when PGPASSWORD spares libpq the file.
QString PasswordFileTrouble(const DatabaseTarget& target);

// A passfile for libpq to find nothing at, silently, in place of one it would pass over
// with a word.
inline constexpr const char* kNoPasswordFile = "/dev/null/no-password-file";

}  // namespace qel::db
