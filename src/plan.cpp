#include "plan.h"

#include <algorithm>
#include <unordered_set>

#include "errors.h"
#include "password_rule.h"
#include "settings/ini_document.h"

namespace pwmigrate {
namespace {

constexpr std::string_view kUsersSection = "users";
constexpr std::string_view kUserSectionPrefix = "user-";

std::string UserSection(std::string_view name) {
  std::string section(kUserSectionPrefix);
  section += name;
  return section;
}

// The folded names that the record lists.
std::unordered_set<std::string> Listed(const SettingsText& record) {
  std::unordered_set<std::string> listed;
  for (const std::string& name : record.KeyNames(kUsersSection)) listed.insert(FoldName(name));
  return listed;
}

}  // namespace

bool Plan::HasCuts() const {
  return std::any_of(users.begin(), users.end(), [](const UserStep& user) { return user.cut; });
}

Plan MakePlan(const SettingsFile& settings, const SettingsText* record) {
  const SettingsText& now = settings.text();
  const std::unordered_set<std::string> listed =
      record != nullptr ? Listed(*record) : std::unordered_set<std::string>();
  Plan plan;
  std::unordered_set<std::string> seen;
  for (const std::string& name : now.KeyNames(kUsersSection)) {
    if (!seen.insert(FoldName(name)).second) continue;
    UserStep user{name, UserSection(name), true, {}};
    const std::string password = now.Value(user.section, kPasswordKey);
    if (record != nullptr) {
      const auto changed = [&] {
        return ContentError(Cause::kChangedSinceRecord, settings.path(), name,
                            settings.RecordPath());
      };
      if (!listed.contains(FoldName(name))) throw changed();
      const std::string was = record->Value(user.section, kPasswordKey);
      const bool has_key = now.document().Value(user.section, kPasswordKey).has_value();
      if (password == was && !(was.empty() && has_key)) {
        user.cut = true;
      } else if (password == ShortenPassword(was, record->characters())) {
        user.cut = false;
      } else {
        throw changed();
      }
    }
    if (user.cut) {
      user.password = ShortenPassword(password, now.characters());
      settings.CheckCanHold(user.section, kPasswordKey, user.password);
    }
    plan.users.push_back(std::move(user));
  }
  return plan;
}

}  // namespace pwmigrate
