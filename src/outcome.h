// How a request ended, and the one place where that becomes the process's
// exit code (exit_code.h) and the unattended mode's line for scripts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "exit_code.h"

namespace pwmigrate {

// How far a run got: users cut by it, cut already, and left as they are.
struct Tally {
  std::size_t cut = 0;
  std::size_t already = 0;
  std::size_t left = 0;
};

struct Outcome {
  enum class Ending {
    kDone,            // as asked, or nothing to do
    kNoSettingsFile,  // no Quorvel.ini in the folder; otherwise done
    kCommandLine,     // arguments that cannot be used
    kRefused,         // refused or failed before Quorvel.ini changed
    kPartWay,         // failed after Quorvel.ini changed
  };
  Ending ending = Ending::kRefused;
  // The run's and its dry run's count; a restore's line says instead
  // whether the copy took the file's place.
  std::optional<Tally> users = std::nullopt;
  bool restored = false;
};

// Users left as they are make a done run's code 7; a missing file is 8 in
// the unattended mode only, as the dialogue ends as the product's did.
ExitCode CodeOf(const Outcome& outcome, bool batch);

// The unattended mode's last line, for scripts: "pwmigrate status=<exit
// code> <fields> ordner=<folder>" in ASCII, the fields the outcome's
// ("migriert=.. bereits=.. unveraendert=.." or "wiederhergestellt=0/1"),
// the folder in UTF-8 with a blank, '%' and every byte outside visible
// ASCII as %XX (README, "Unattended").
std::string LineForScripts(int exit_code, const Outcome& outcome, std::string_view folder);

}  // namespace pwmigrate
