// The migration run and its dry run: every user of the settings file in the
// current folder gets a password two characters shorter, judged by the copy
// of the file as it was before the migration, and the operator is told in
// German.
#pragma once

#include <string>

#include "console/console.h"
#include "session.h"

namespace pwmigrate {

// Migrates "Quorvel.ini" in the current folder and holds the dialogue on the
// console: a line per user (and where the run began with a copy, a summary
// line) and the closing prompt, or, on any failure, the one failure text,
// its cause on standard error, and its prompt; then waits for Enter, still
// holding the lock. Unattended (RunSettings::batch), it reads nothing and
// asks nothing, and ends with the summary line for scripts instead. Before
// its first write it makes the copy (record.h) where there is none. An
// interrupt takes effect after the user at hand is cut and shown, with a
// line on standard error that says how many are migrated (unattended, also
// before the first write, and after the line for scripts, which gives its
// status). Standard output that fails is a failure like any other, its
// cause on standard error. Returns the exit code (exit_code.h). An error
// raised while the failure ending reads the Enter escapes to the caller.
int RunMigration(const RunSettings& settings, Console& console);

// Reads and checks everything exactly as RunMigration does before its first
// write, under the same lock, and shows the settings file with its full path,
// what a run would do with each user, the character set of the cut and the
// copy; or the failure text and its cause. Changes no file and waits for
// nothing. Returns the exit code the run would end with, where it would end
// so before its first write.
int RunDryRun(const RunSettings& settings, Console& console);

}  // namespace pwmigrate
