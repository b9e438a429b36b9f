#include "record.h"

#include <array>
#include <cstdio>
#include <stdexcept>

#include "errors.h"
#include "os/process.h"
#include "password_rule.h"
#include "user_sections.h"

namespace pwmigrate {
namespace {

constexpr std::string_view kKeptInfix = ".vor-wiederherstellung-";

std::string TwoDigits(int value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return digits;
}

// "2027-01-02"
std::string Date(const os::LocalTime& time) {
  return std::to_string(time.year) + "-" + TwoDigits(time.month) + "-" + TwoDigits(time.day);
}

// "2027-01-02-140312": a name's part that sorts as the time does.
std::string NameTime(const os::LocalTime& time) {
  return Date(time) + "-" + TwoDigits(time.hour) + TwoDigits(time.minute) + TwoDigits(time.second);
}

// The copy's text by the reading rules, its users and their passwords: what
// a restore requires of a copy.
void RequireSettingsWithUsers(const SettingsText& text) {
  const auto refuse = [&] { throw ContentError(Cause::kCopyNoSettingsFile, text.path()); };
  try {
    const std::vector<std::string> names = text.KeyNames(kUsersSection);
    if (names.empty()) refuse();
    for (const std::string& name : names) text.Value(UserSection(name), kPasswordKey);
  } catch (const ContentError& e) {
    if (e.cause() == Cause::kCopyNoSettingsFile) throw;
    refuse();
  }
}

}  // namespace

Record::Record(os::Target& target, const CharacterSetChoice& characters, os::Patience& patience)
    : target_(target),
      characters_(characters),
      name_(target.name() + std::string(kSuffix)),
      found_name_(name_),
      copy_(target.ReadCopy(name_, patience)),
      replaceable_by_others_(target.OthersMayReplaceFiles()) {
  if (!copy_) FindUnderOtherName(patience);
}

void Record::FindUnderOtherName(os::Patience& patience) {
  const std::string file = FoldName(target_.name());
  for (const std::string& name : target_.FileNames()) {
    const std::string folded = FoldName(name);
    if (name == name_ || !folded.starts_with(file) ||
        folded.find(FoldName(kSuffix.substr(1))) == std::string::npos) {
      continue;
    }
    copy_ = target_.ReadCopy(name, patience);
    if (!copy_) continue;  // gone since it was listed
    found_name_ = name;
    // One that the file's owner could have made is doubted for its name
    // alone; the trust check's doubt, where it has one, says more.
    if (!copy_->doubt) {
      copy_->doubt = CopyDoubt{
          CopyDoubt::Kind::kOtherName, copy_->owner, {}, false, CopyDoubt::Writer::kEveryone, {}};
    }
    return;
  }
}

std::string Record::Made() const {
  const os::LocalTime time = os::LocalTimeOf(copy_->content.identity.modified);
  return Date(time) + " " + TwoDigits(time.hour) + ":" + TwoDigits(time.minute);
}

void Record::CheckTrusted() const {
  if (copy_ && copy_->doubt) throw CopyDoubted(target_.file(), path(), Made(), *copy_->doubt);
}

const std::unordered_map<std::string, std::string>& Record::Users() const {
  if (!users_) {
    text_.emplace(path(), copy_->content.bytes, characters_);
    std::unordered_map<std::string, std::string> users;
    for (const std::string& name : text_->KeyNames(kUsersSection)) {
      users.emplace(FoldName(name), text_->Value(UserSection(name), kPasswordKey));
    }
    users_ = std::move(users);
  }
  return *users_;
}

Judgement Record::Judge(std::string_view name, const std::string& password, bool has_key) const {
  const auto& users = Users();
  const auto found = users.find(FoldName(name));
  if (found == users.end()) return {Verdict::kNotInCopy, false};
  const std::string& was = found->second;
  const std::optional<std::string> cut = ShortenPassword(was, text_->characters());
  const bool evidence = cut.has_value() && !cut->empty();
  if (password == was) {
    // Empty in the copy is its own cut: written already where the key is.
    if (was.empty() && has_key) return {Verdict::kAlreadyCut, false};
    return {Verdict::kToCut, evidence};
  }
  if (cut && password == *cut) return {Verdict::kAlreadyCut, evidence};
  return {Verdict::kOtherPassword, false};
}

void Record::CheckFits(std::span<const Judgement> judgements,
                       const std::string& settings_path) const {
  CopyEvidence evidence;
  bool descends = false;
  for (const Judgement& judgement : judgements) {
    switch (judgement.verdict) {
      case Verdict::kToCut:
        ++(judgement.evidence ? evidence.as_in_copy : evidence.too_short);
        break;
      case Verdict::kAlreadyCut:
        if (!judgement.evidence) ++evidence.too_short;
        descends = descends || judgement.evidence;
        break;
      case Verdict::kOtherPassword:
        ++evidence.other;
        break;
      case Verdict::kNotInCopy:
        ++evidence.not_in_copy;
        break;
    }
  }
  if (descends || (evidence.other == 0 && evidence.not_in_copy == 0)) return;
  throw CopyMismatch(settings_path, path(), Made(), evidence);
}

void Record::Make(const SettingsFile& settings, os::Patience& patience) {
  if (settings.written()) throw std::logic_error("a copy made after a write");
  const std::array<std::string_view, 1> bytes = {settings.BytesAsRead()};
  // A copy that is not durable is none: no password is cut without one.
  if (const os::WriteOutcome outcome =
          target_.Write(os::WriteSpec::NewName(name_, target_.name()), bytes, patience);
      outcome.unflushed) {
    throw *outcome.unflushed;
  }
  made_ = true;
}

RestorePlan Record::PlanRestore(os::Patience& patience) {
  if (!copy_) throw ContentError(Cause::kNoCopy, path());
  CheckTrusted();
  RestorePlan plan;
  try {
    text_.emplace(path(), copy_->content.bytes, characters_);
  } catch (const ContentError&) {
    throw ContentError(Cause::kCopyNoSettingsFile, path());
  }
  RequireSettingsWithUsers(*text_);
  plan.copy_users = Users().size();
  current_ = target_.Read(patience);
  plan.file_exists = current_.has_value();
  if (!current_) {
    target_.CheckWritable(os::WriteSpec::NewName(target_.name(), found_name_), patience);
    return plan;
  }
  plan.equal = current_->bytes == copy_->content.bytes;
  if (plan.equal) return plan;
  // The file as it is now, by the reading rules: it must share a user with
  // the copy, or the copy is another file's.
  std::vector<std::string> names;
  std::optional<SettingsText> now;
  try {
    now.emplace(target_.file(), current_->bytes, characters_);
    names = now->KeyNames(kUsersSection);
  } catch (const ContentError&) {
    names.clear();
  }
  std::unordered_map<std::string, bool> seen;
  bool shared = false;
  for (const std::string& name : names) {
    if (!seen.emplace(FoldName(name), true).second) continue;
    const std::string section = UserSection(name);
    Judgement judgement{Verdict::kOtherPassword, false};
    try {
      judgement =
          Judge(name, now->Value(section, kPasswordKey), now->HasKey(section, kPasswordKey));
    } catch (const ContentError&) {
    }
    shared = shared || judgement.verdict != Verdict::kNotInCopy;
    if (judgement.verdict == Verdict::kNotInCopy) {
      plan.lost.push_back({now->ShownName(name), RestorePlan::Loss::kAdded});
    } else if (judgement.verdict == Verdict::kOtherPassword) {
      plan.lost.push_back({now->ShownName(name), RestorePlan::Loss::kChanged});
    }
  }
  if (!shared) throw ContentError(Cause::kCopySharesNoUser, target_.file(), {}, path());
  for (const std::string& name : text_->KeyNames(kUsersSection)) {
    if (seen.emplace(FoldName(name), true).second) {
      plan.lost.push_back({text_->ShownName(name), RestorePlan::Loss::kRemoved});
    }
  }
  plan.kept_name = target_.name() + std::string(kKeptInfix) + NameTime(os::LocalTimeNow());
  target_.CheckWritable(os::WriteSpec::Replacing(target_.name()), patience);
  return plan;
}

std::string Record::Restore(const RestorePlan& plan, os::Patience& patience) {
  if (plan.equal) return {};
  const std::array<std::string_view, 1> copy_bytes = {copy_->content.bytes};
  if (!plan.file_exists) {
    ThrowIfUnflushed(
        target_.Write(os::WriteSpec::NewName(target_.name(), found_name_), copy_bytes, patience));
    return {};
  }
  // The file as it is now first, so that the restore loses nothing.
  const std::array<std::string_view, 1> current_bytes = {current_->bytes};
  std::string kept = plan.kept_name;
  for (int attempt = 2;; ++attempt) {
    try {
      const os::WriteOutcome outcome =
          target_.Write(os::WriteSpec::NewName(kept, target_.name()), current_bytes, patience);
      if (outcome.unflushed) throw *outcome.unflushed;
      break;
    } catch (const SystemError& e) {
      if (e.cause() != Cause::kNameTaken || attempt > 100) throw;
      kept = plan.kept_name + "-" + std::to_string(attempt);
    }
  }
  ThrowIfUnflushed(target_.Write(os::WriteSpec::Replacing(target_.name()), copy_bytes, patience));
  return kept;
}

}  // namespace pwmigrate
