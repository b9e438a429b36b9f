// What the process's exit code tells a script, in every mode (README,
// "Exit codes", states the same table). New meanings got new numbers, so
// that no script written for 1.3.0 (whose 4 and 5 were the restore's) can
// mistake one for another.
#pragma once

namespace pwmigrate {

enum class ExitCode : int {
  // Every listed user migrated or migrated already (a file without users
  // too); a dry run that found nothing wrong; a restore made or not needed;
  // help; the version.
  kDone = 0,
  // The failure ending itself failed: the last-chance report follows.
  kReportEscaped = 1,
  // The command line: an argument the tool does not know, a bad -C.
  kCommandLine = 2,
  // Refused or failed before Quorvel.ini changed: a dry run that finds the
  // run would fail, a second run, a copy refused, nothing to restore.
  kRefused = 3,
  // Failed part-way: some users migrated, the file whole, a new run does
  // the rest.
  kPartWay = 6,
  // Done, but some users were left as they are because they differ from
  // the copy (named in the output): a person should look.
  kUsersLeft = 7,
  // No Quorvel.ini in the folder, in the unattended mode (the dialogue ends
  // as the product's did, with 0).
  kNoSettingsFile = 8,
};

inline int Code(ExitCode code) { return static_cast<int>(code); }

}  // namespace pwmigrate
