// The migration run: every user of the settings file in the current folder
// gets a password two characters shorter, and the operator is told in German.
#pragma once

#include "console/console.h"

namespace pwmigrate {

// The exit code of a dry run that found the run would fail.
inline constexpr int kExitDryRunFails = 3;

// Migrates "Quorvel.ini" in the current folder and holds the dialogue on the
// console: a line per migrated user and the closing prompt, or, on any
// failure, the one failure text, its cause on standard error, and its
// prompt; then waits for Enter. Returns the exit code, 0, after either
// ending. An error raised while the failure ending writes or reads escapes to
// the caller.
int RunMigration(Console& console);

// Reads and checks everything exactly as RunMigration does before its first
// write, and whether the file and its folder may be written, under the same
// lock, and says which users a run would migrate; or the failure text and
// its cause. Changes no file and waits for nothing. Returns 0 when the run
// would go through, kExitDryRunFails otherwise.
int RunDryRun(Console& console);

}  // namespace pwmigrate
