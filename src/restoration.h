// A restore: the copy of the settings file as it was before the migration
// put back in the file's place, by the same durable write as every change,
// after the file as it is now is kept beside it. Planned before anything is
// written, each user judged by the run's own loop (plan.h), and made only
// where the copy is a record of this very file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "migration_copy.h"
#include "os/display_text.h"
#include "os/patience.h"
#include "os/target.h"
#include "settings/settings_text.h"

namespace pwmigrate {

// What a restore would do: whether the file already is the copy, how many
// users the copy lists, the users whose change since the migration it
// undoes, and where the file as it is now is kept.
struct RestorePlan {
  enum class Loss { kChanged, kAdded, kRemoved };
  struct LostChange {
    DisplayText name;
    Loss loss;
  };
  bool file_exists = false;
  bool equal = false;
  std::size_t copy_users = 0;
  std::vector<LostChange> lost;
  std::string kept_name;  // where the current file goes; empty without one
};

// How far a restore got, also where it failed: the name the file as it was
// is kept under, whether that file is still there, and whether the copy
// took the file's place.
struct RestoreOutcome {
  std::string kept;
  bool kept_remains = false;
  bool replaced = false;
};

class Restoration {
 public:
  // Plans the restore, changing nothing. The copy must be there
  // (Cause::kNoCopy) and trusted (CopyDoubted), read as a settings file with
  // users (kCopyNoSettingsFile) that is whole (kCopyNotWhole: every user it
  // lists has a password, but one the run gave an empty one), and be a record
  // of this file by the run's evidence (kCopySharesNoUser, kCopyNotARecord:
  // at least one user has the copy's password cut, and more than have
  // changed or come since); the folder must have room for what the restore
  // writes and take the writes. characters, target and copy must outlive it.
  Restoration(os::Target& target, const MigrationCopy& copy, const CharacterSetChoice& characters,
              os::Patience& patience);

  const RestorePlan& plan() const { return plan_; }
  const RestoreOutcome& outcome() const { return outcome_; }

  // Makes the restore planned: keeps the file as it is now under the kept
  // name (another where a file took that name meanwhile), with its security
  // and never over a file, then puts the copy in its place, with the file's
  // security (the copy's where there is no file). Where it fails before the
  // copy took the file's place, the kept file is removed if the file is
  // still what it kept; else it remains (outcome). Throws as a write does.
  void Make(os::Patience& patience);

 private:
  // The run's own evidence that the file as it is now descends from the
  // copy, and what a restore loses; throws as the constructor says.
  void JudgeDescent(const SettingsText& was, const CharacterSetChoice& characters);
  void RemoveKeptWhereFileUnchanged(os::Patience& patience) noexcept;
  // After another program's change right after the copy took the file's
  // place (SystemError::moved): whether the file as it stands holds any
  // password of the copy that the file as planned did not, as the run judges
  // its own cuts; where it cannot be read, it may.
  bool PutBackStands(os::Patience& patience) noexcept;

  os::Target& target_;
  const MigrationCopy& copy_;
  const CharacterSetChoice& characters_;
  RestorePlan plan_;
  RestoreOutcome outcome_;
  std::optional<os::FileContent> current_;  // the file as the plan found it
};

}  // namespace pwmigrate
