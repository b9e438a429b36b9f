// What the command line asks for. pwmigrate takes no arguments for its run;
// it answers the requests for help and the version, makes a dry run or a
// restore, runs unattended or in a named folder, and refuses anything else:
// a mistyped request must never cut a password.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"
#include "session.h"

namespace pwmigrate {

struct Options {
  // Each outranks those before it: help before the version, the version
  // before the rest; a dry run with a restore is the restore's dry run.
  enum class Action { kMigrate, kRestore, kVersion, kHelp };
  Action action = Action::kMigrate;
  bool dry_run = false;
  RunSettings run;
};

// What is wrong with the arguments, in the operator's words (UTF-8).
class UnusableArguments : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the arguments (those after the program's name) ask for, their case
// ignored, each in its Unix and Windows spellings (README, "Arguments"):
// help, the version, a dry run, a restore, the unattended mode, -C and a
// folder, the character set and its name (where the system lets one be
// named). Help goes before the version, the version before the rest; a dry
// run with a restore is the restore's dry run. Throws UnusableArguments for
// an argument the tool does not know, a request without its value or given
// twice, a folder holding a quote.
Options ReadOptions(std::span<const std::string> arguments);

// Does what the arguments ask for on the console and returns the exit code
// (exit_code.h): the run, its dry run, the restore or its dry run
// (migration.h, restore.h), in the named folder; the usage text or the
// version; or, for arguments it cannot use, on standard error what is wrong
// and the usage. Only the interactive run waits for Enter, and only the run
// and the restore change files.
int RunCommandLine(std::span<const std::string> arguments, Console& console);

}  // namespace pwmigrate
