// The migration run: every user of the settings file in the current folder
// gets a password two characters shorter, and the operator is told in German.
#pragma once

#include "console/console.h"

namespace pwmigrate {

// The exit code of a dry run that found the run would fail.
inline constexpr int kExitDryRunFails = 3;
// The exit codes of a restore: the record was put back, or it was not (there
// is none, or the restore failed; the output says which).
inline constexpr int kExitRestored = 4;
inline constexpr int kExitNotRestored = 5;

// Migrates "Quorvel.ini" in the current folder and holds the dialogue on the
// console: a line per user and the closing prompt, or, on any failure, the
// one failure text, its cause on standard error, and its prompt; then waits
// for Enter, still holding the lock. Before its first write it makes the
// run's record (settings/settings_file.h) where there is none; with one, a
// user that an earlier run cut is shown as such and not cut again (plan.h).
// An interrupt takes effect after the user at hand is cut and shown, with a
// line on standard error that says how many are migrated. Returns the exit
// code, 0, after either ending. An error raised while the failure ending
// writes or reads escapes to the caller.
int RunMigration(Console& console);

// Reads and checks everything exactly as RunMigration does before its first
// write, under the same lock, and shows the settings file with its full path,
// what a run would do with each user, the character set of the cut and the
// record; or the failure text and its cause. Changes no file and waits for
// nothing. Returns 0 when the run would go through, kExitDryRunFails
// otherwise.
int RunDryRun(Console& console);

// Puts the record back in the settings file's place, keeping the record, and
// says so in one line; without a record it says so and changes nothing.
// Waits for nothing. Returns kExitRestored or kExitNotRestored.
int RunRestore(Console& console);

}  // namespace pwmigrate
