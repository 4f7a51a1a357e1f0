// The programs show and record seconds in the operator's locale ("0,0123" in German), and
// system messages come in its language. The tests compare with texts and split records
// written in the C locale, so a test process pins it for itself and, through the
// environment it hands on, for every program it starts: a developer's German desktop then
// runs the suite as any machine does. Tests of a locale's own forms set that locale themselves.
#pragma once

#include <stdlib.h>

namespace qel::test {

// Before the application object exists: it reads the locale as it starts.
inline void PinTestLocale() {
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LANGUAGE");
}

}  // namespace qel::test
