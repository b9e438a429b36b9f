// What the command line asks for. pwmigrate takes no arguments for its run;
// it answers the requests for help and the version, makes a dry run, and
// refuses anything else: a mistyped request must never cut a password.
#pragma once

#include <span>
#include <string>

#include "console/console.h"

namespace pwmigrate {

enum class Request { kMigrate, kDryRun, kRestore, kHelp, kVersion, kUnknown };

// The exit code after an argument the tool does not know.
inline constexpr int kExitUnknownArgument = 2;

struct Arguments {
  Request request = Request::kMigrate;
  std::string unknown;  // the first argument not understood, for kUnknown
};

// What the arguments (those after the program's name) ask for, their case
// ignored: help ("-h", "--help", "-help", "/h", "/help", "/?", "-?"), the
// version ("-v", "--version", "/v", "/version"), a dry run ("-n", "--dry-run",
// "-dry-run", "/n", "/dry-run"), the restore of the record ("-r",
// "--restore", "-restore", "/r", "/restore", and "--wiederherstellen",
// "/wiederherstellen"), or the migration when there are none. Any other
// argument makes it kUnknown; otherwise help goes before the version, the
// version before a dry run, and a dry run, which changes nothing, before a
// restore.
Arguments ReadArguments(std::span<const char* const> arguments);

// Does what the arguments ask for on the console and returns the exit code:
// the migration run; the usage text or the version (exit code 0); a dry run
// or a restore (migration.h); or, for an argument it does not know, a line
// naming it and the usage (kExitUnknownArgument). Only the run itself waits
// for Enter, and only the run and the restore change the settings file.
int RunCommandLine(std::span<const char* const> arguments, Console& console);

}  // namespace pwmigrate
