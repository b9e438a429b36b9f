#include "restoration.h"

#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "errors.h"
#include "os/process.h"
#include "plan.h"
#include "settings/ini_document.h"
#include "settings/settings_file.h"
#include "user_sections.h"

namespace pwmigrate {
namespace {

constexpr std::string_view kKeptInfix = ".vor-wiederherstellung-";

// The copy's text by the reading rules, with users whose passwords can be
// read: what a restore requires of a copy.
const SettingsText& SettingsWithUsers(const MigrationCopy& copy) {
  try {
    const SettingsText& text = copy.Text();
    const std::vector<std::string> names = text.KeyNames(kUsersSection);
    for (const std::string& name : names) text.Value(UserSection(name), kPasswordKey);
    if (!names.empty()) return text;
  } catch (const ContentError&) {
    // what the reading rules refuse is no settings file either
  }
  throw ContentError(Cause::kCopyNoSettingsFile, copy.path());
}

// The folder's room for the files a restore writes, all at once.
void CheckRoomToRestore(os::Target& target, std::span<const std::uint64_t> sizes) {
  try {
    pwmigrate::CheckRoom(target, sizes);
  } catch (const SystemError& e) {
    if (e.cause() != Cause::kNotEnoughRoom) throw;
    throw SystemError(e.operation(), e.path(), e.code(), Cause::kNotEnoughRoomToRestore,
                      e.subject());
  }
}

}  // namespace

Restoration::Restoration(os::Target& target, const MigrationCopy& copy,
                         const CharacterSetChoice& characters, os::Patience& patience)
    : target_(target), copy_(copy), characters_(characters) {
  if (!copy.exists()) throw ContentError(Cause::kNoCopy, copy.path());
  copy.CheckTrusted();
  const SettingsText& was = SettingsWithUsers(copy);
  std::unordered_set<std::string> copy_users;
  for (const std::string& name : was.KeyNames(kUsersSection)) copy_users.insert(FoldName(name));
  plan_.copy_users = copy_users.size();
  const std::uint64_t copy_size = copy.bytes().size();
  current_ = target.Read(patience);
  plan_.file_exists = current_.has_value();
  if (!current_) {
    CheckRoomToRestore(target, std::array<std::uint64_t, 1>{copy_size});
    CheckWritable(target, os::WriteSpec::NewName(target.name(), copy.name()), patience);
    return;
  }
  plan_.equal = current_->bytes == copy.bytes();
  if (plan_.equal) return;

  JudgeDescent(was, characters);
  plan_.kept_name = target.name() + std::string(kKeptInfix) + os::TimeInName(os::LocalTimeNow());
  // The kept file, and the copy's bytes beside the old file while it is
  // replaced.
  CheckRoomToRestore(target, std::array<std::uint64_t, 2>{
                                 static_cast<std::uint64_t>(current_->bytes.size()), copy_size});
  CheckWritable(target, os::WriteSpec::Replacing(target.name()), patience);
}

void Restoration::JudgeDescent(const SettingsText& was, const CharacterSetChoice& characters) {
  // The run's own evidence that the file descends from the copy: users whose
  // password is the copy's cut, against those changed or added since. A file
  // that does not read as a settings file shares no user.
  std::optional<SettingsText> now_text;
  Plan now;
  try {
    now_text.emplace(target_.file(), current_->bytes, characters);
    now = JudgeUsers(*now_text, copy_);
  } catch (const ContentError&) {
    now = {};
  }
  std::size_t descent = 0, changed = 0, added = 0;
  bool shared = false;
  std::unordered_map<std::string, const UserStep*> in_file;
  for (const UserStep& user : now.users) {
    in_file.emplace(FoldName(user.name), &user);
    switch (user.judgement.verdict) {
      case Verdict::kAlreadyCut:
      case Verdict::kCutInOtherSet:
        if (user.judgement.evidence) ++descent;
        break;
      case Verdict::kOtherPassword:
        ++changed;
        plan_.lost.push_back({now_text->ShownName(user.name), RestorePlan::Loss::kChanged});
        break;
      case Verdict::kNotInCopy:
        ++added;
        plan_.lost.push_back({now_text->ShownName(user.name), RestorePlan::Loss::kAdded});
        break;
      case Verdict::kToCut:
        break;
    }
    shared = shared || user.judgement.verdict != Verdict::kNotInCopy;
  }
  if (!shared) throw ContentError(Cause::kCopySharesNoUser, target_.file(), {}, copy_.path());
  std::unordered_set<std::string> seen;
  for (const std::string& name : was.KeyNames(kUsersSection)) {
    const std::string folded = FoldName(name);
    if (!seen.insert(folded).second) continue;
    const auto found = in_file.find(folded);
    // A user the copy lists without a password is whole only where the run
    // gave it an empty one (or none): else the copy lost the user's section.
    if (!was.HasKey(UserSection(name), kPasswordKey) && found != in_file.end() &&
        !found->second->password.empty()) {
      throw ContentError(Cause::kCopyNotWhole, copy_.path(), name);
    }
    if (found == in_file.end())
      plan_.lost.push_back({was.ShownName(name), RestorePlan::Loss::kRemoved});
  }
  if (descent == 0 || descent <= changed + added) {
    throw ContentError(
        Cause::kCopyNotARecord, target_.file(),
        std::to_string(descent) + " " + std::to_string(changed) + " " + std::to_string(added),
        copy_.path());
  }
}

void Restoration::Make(os::Patience& patience) {
  if (plan_.equal) return;
  const std::array<std::string_view, 1> copy_bytes = {copy_.bytes()};
  // A write whose move took effect has replaced the file, flushed or not.
  const auto put_back = [&](const os::WriteSpec& spec) {
    try {
      ThrowIfUnflushed(target_.Write(spec, copy_bytes, patience), spec, target_);
    } catch (const SystemError& e) {
      outcome_.replaced = e.written() || (e.moved() && PutBackStands(patience));
      throw;
    }
    outcome_.replaced = true;
  };
  if (!plan_.file_exists) {
    put_back(os::WriteSpec::NewName(target_.name(), copy_.name()));
    return;
  }
  // The file as it is now first, so that the restore loses nothing.
  const std::array<std::string_view, 1> current_bytes = {current_->bytes};
  std::string kept = plan_.kept_name;
  for (int attempt = 2;; ++attempt) {
    try {
      const os::WriteSpec spec = os::WriteSpec::NewName(kept, target_.name());
      const os::WriteOutcome written = target_.Write(spec, current_bytes, patience);
      outcome_ = {kept, true, false};
      ThrowIfUnflushed(written, spec, target_);
      break;
    } catch (const SystemError& e) {
      if (outcome_.kept_remains || e.cause() != Cause::kNameTaken || attempt > 100) {
        RemoveKeptWhereFileUnchanged(patience);
        throw;
      }
      kept = plan_.kept_name + "-" + std::to_string(attempt);
    }
  }
  try {
    put_back(os::WriteSpec::Replacing(target_.name()));
  } catch (...) {
    if (!outcome_.replaced) RemoveKeptWhereFileUnchanged(patience);
    throw;
  }
}

bool Restoration::PutBackStands(os::Patience& patience) noexcept {
  try {
    const SettingsText& was = copy_.Text();
    const SettingsText before(target_.file(),
                              current_ ? std::optional<std::string>(current_->bytes) : std::nullopt,
                              characters_);
    std::vector<std::pair<std::string, std::string>> put_back;  // section, password
    for (const std::string& name : was.KeyNames(kUsersSection)) {
      std::string section = UserSection(name);
      if (!was.HasKey(section, kPasswordKey)) continue;
      std::string password = was.Value(section, kPasswordKey);
      if (before.HasKey(section, kPasswordKey) && before.Value(section, kPasswordKey) == password) {
        continue;
      }
      put_back.emplace_back(std::move(section), std::move(password));
    }
    std::vector<SettingsFile::Value> values;
    for (const auto& [section, password] : put_back)
      values.push_back({section, kPasswordKey, password});
    return AnyValueStands(target_, characters_, values, patience);
  } catch (...) {
    return true;
  }
}

void Restoration::RemoveKeptWhereFileUnchanged(os::Patience& patience) noexcept {
  if (!outcome_.kept_remains) return;
  try {
    const std::optional<os::FileContent> now = target_.Read(patience);
    if (now && now->bytes == current_->bytes && now->identity == current_->identity &&
        target_.RemoveWritten(outcome_.kept)) {
      outcome_.kept_remains = false;
    }
  } catch (...) {
    // It remains, and is named.
  }
}

}  // namespace pwmigrate
