// The two endings of a run on standard output, byte for byte, that the
// end-to-end tests expect.
#pragma once

#include <string>

namespace pwmigrate::testing_support {

// After the user lines: an empty line and the closing prompt.
inline const std::string kDone = "\r\nMigration fertig. Bitte Enter druecken, um fortzufahren!";

// The failure text (Windows-1252: 0xFC is the "ü") and its short prompt.
inline const std::string kFailed =
    "Migration fehlgeschlagen. Bitte kopieren Sie dieses Programm in den Quorvel Ordner und "
    "f\xFChren Sie es dort aus!\r\nBitte Enter druecken, um fortzufahren";

}  // namespace pwmigrate::testing_support
