// The migration run: every user of the settings file in the current folder
// gets a password two characters shorter, and the operator is told in German.
#pragma once

#include "console/console.h"

namespace pwmigrate {

// Migrates "Quorvel.ini" in the current folder and holds the dialogue on the
// console: a line per migrated user and the closing prompt, or, on any
// failure, the one failure text and its prompt; then waits for Enter.
// Returns the exit code, 0, after either ending. An error raised while the
// failure ending writes or reads escapes to the caller.
int RunMigration(Console& console);

}  // namespace pwmigrate
