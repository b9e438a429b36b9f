#include "plan.h"

#include <algorithm>
#include <unordered_set>

#include "errors.h"
#include "password_rule.h"
#include "user_sections.h"

namespace pwmigrate {

bool Plan::HasCuts() const { return Count(Verdict::kToCut) > 0; }

std::size_t Plan::Count(Verdict verdict) const {
  return static_cast<std::size_t>(
      std::count_if(users.begin(), users.end(),
                    [&](const UserStep& user) { return user.judgement.verdict == verdict; }));
}

Plan JudgeUsers(const SettingsText& now, const MigrationCopy& copy) {
  Plan plan;
  std::unordered_set<std::string> seen;
  for (const std::string& name : now.KeyNames(kUsersSection)) {
    if (!seen.insert(FoldName(name)).second) continue;
    UserStep user{name, UserSection(name), {Verdict::kToCut, false}, {}, {}};
    user.password = now.Value(user.section, kPasswordKey);
    if (copy.exists()) {
      user.judgement = copy.Judge(name, user.password, now.HasKey(user.section, kPasswordKey));
    }
    plan.users.push_back(std::move(user));
  }
  return plan;
}

void CompletePlan(Plan& plan, const SettingsFile& settings, const MigrationCopy& copy) {
  if (copy.exists()) {
    std::vector<Judgement> judgements;
    for (const UserStep& user : plan.users) judgements.push_back(user.judgement);
    copy.CheckFits(judgements, settings.path());
  }
  for (UserStep& user : plan.users) {
    if (user.judgement.verdict != Verdict::kToCut) continue;
    const os::CodePage& characters = settings.text().characters();
    const std::optional<std::string> cut = ShortenPassword(user.password, characters);
    if (!cut) {
      throw ContentError(Cause::kPasswordNotInCharacterSet, settings.path(), user.name,
                         characters.Name());
    }
    user.new_password = *cut;
    settings.CheckCanHold(user.section, kPasswordKey, user.new_password);
  }
}

Plan MakePlan(const SettingsFile& settings, const MigrationCopy& copy) {
  Plan plan = JudgeUsers(settings.text(), copy);
  CompletePlan(plan, settings, copy);
  return plan;
}

}  // namespace pwmigrate
