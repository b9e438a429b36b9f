// What a run does with each user, decided before anything is written: the
// users of section [users], each cut by the password rule, or, where the run's
// record shows that an earlier run cut it, left as it is.
#pragma once

#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "settings/settings_text.h"

namespace pwmigrate {

// The key of a user's section that holds the password.
inline constexpr std::string_view kPasswordKey = "password";

struct UserStep {
  std::string name;  // as listed
  std::string section;
  bool cut = true;       // false: an earlier run cut it
  std::string password;  // the new one, where it is cut
};

struct Plan {
  std::vector<UserStep> users;
  bool HasCuts() const;
};

// The users in list order; a name listed twice (in any case) is one user,
// since cutting again would lose two more characters of the same password.
// Without a record every user is cut. With one, each user's password now is
// compared with the record's: equal, it is still to be cut; equal to the
// record's cut by the password rule, it was cut already; anything else (a
// user the record does not list, a password that is neither) means the file
// changed since the record was made: ContentError (Cause::kChangedSinceRecord),
// before anything is written. A password empty in the record matches both:
// cut already where the file has the key, to be written where it has not.
// Throws the ContentErrors of reading the names and values, and for a name
// that cannot be a section.
Plan MakePlan(const SettingsFile& settings, const SettingsText* record);

}  // namespace pwmigrate
