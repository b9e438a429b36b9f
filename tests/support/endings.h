// The two endings of a run on standard output, byte for byte, that the
// end-to-end tests expect.
#pragma once

#include <string>

namespace pwmigrate::testing_support {

// After the user lines: an empty line and the closing prompt.
inline const std::string kDone = "\r\nMigration fertig. Bitte Enter druecken, um fortzufahren!";

// The failure text (Windows-1252: 0xFC is the "ü") as a line, as a dry run
// ends with it, and with its short prompt, as a run does.
inline const std::string kFailedLine =
    "Migration fehlgeschlagen. Bitte kopieren Sie dieses Programm in den Quorvel Ordner und "
    "f\xFChren Sie es dort aus!\r\n";
inline const std::string kFailed = kFailedLine + "Bitte Enter druecken, um fortzufahren";

}  // namespace pwmigrate::testing_support
