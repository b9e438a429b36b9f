// What the command line asks for. pwmigrate takes no arguments: it migrates
// whatever it is given, except for the requests for help and the version,
// which must never cut a password.
#pragma once

#include <span>
#include <string_view>

#include "console/console.h"

namespace pwmigrate {

enum class Request { kMigrate, kHelp, kVersion };

// The first of the arguments (those after the program's name) that asks for
// help ("--help", "-h", "/?", "-?") or the version ("--version", "-V"); the
// migration when none does. Every other argument is ignored.
Request RequestOf(std::span<const char* const> arguments);

// Does what the arguments ask for on the console and returns the exit code:
// the migration run, or the usage text or the version, which touch no file
// and wait for nothing.
int RunCommandLine(std::span<const char* const> arguments, Console& console);

}  // namespace pwmigrate
