// The restore: the copy of the settings file as it was before the migration
// put back in its place, the file as it is now kept beside it first.
#pragma once

#include <string>

#include "console/console.h"
#include "session.h"

namespace pwmigrate {

// Puts the copy back in the settings file's place (Restoration::Make) and
// says so, naming where the file as it was is kept; changes nothing where
// the file already is the copy, and refuses, changing nothing, where there
// is no copy or it cannot be put back (Restoration's plan). Reports a
// restore whose replace took effect as made, whatever fails after it.
// Returns the exit code (exit_code.h).
int RunRestore(const RunSettings& settings, Console& console);

// Checks everything as RunRestore does and shows what it would put back,
// which users would lose a change made since the migration, and where the
// file would be kept; changes nothing.
int RunRestoreDryRun(const RunSettings& settings, Console& console);

}  // namespace pwmigrate
