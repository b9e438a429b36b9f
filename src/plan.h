// What a run does with each user, decided before anything is written: the
// users of section [users], each judged by the copy of the file as it was
// before the migration (copy.h), where there is one, and each to cut given
// its new password.
#pragma once

#include <string>
#include <vector>

#include "migration_copy.h"
#include "settings/settings_file.h"

namespace pwmigrate {

struct UserStep {
  std::string name;  // as listed
  std::string section;
  Judgement judgement;
  std::string password;      // as the file holds it now
  std::string new_password;  // for a user to cut: what MakePlan cut it to
};

struct Plan {
  std::vector<UserStep> users;
  bool HasCuts() const;
  std::size_t Count(Verdict verdict) const;
};

// The users in list order, a name listed twice (in any case) once, since
// cutting again would lose two more characters of the same password; each
// to cut where there is no copy, else as the copy judges it. Throws the
// ContentErrors of reading the names and values (of the file and the copy).
Plan JudgeUsers(const SettingsText& now, const MigrationCopy& copy);

// The users as JudgeUsers judged them: the copy must fit the file
// (MigrationCopy::CheckFits: throws CopyMismatch), and each user to cut gets
// its new password: throws ContentError for a password that is no text of
// the character set (Cause::kPasswordNotInCharacterSet, naming the user and
// the set) and for a name that cannot be a section (kNameCannotBeSection).
void CompletePlan(Plan& plan, const SettingsFile& settings, const MigrationCopy& copy);

// JudgeUsers, then CompletePlan.
Plan MakePlan(const SettingsFile& settings, const MigrationCopy& copy);

}  // namespace pwmigrate
