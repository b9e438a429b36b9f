#include "migration_copy.h"

#include <array>
#include <stdexcept>

#include "copy_trust.h"
#include "errors.h"
#include "os/code_page.h"
#include "os/process.h"
#include "os/utf8.h"
#include "password_rule.h"
#include "time_text.h"
#include "user_sections.h"

namespace pwmigrate {
namespace {

// How long name is in the unit that limit counts.
std::size_t LengthIn(const os::NameLimit& limit, std::string_view name) {
  if (limit.unit == os::NameLimit::Unit::kBytes) return name.size();
  std::size_t units = 0;
  while (!name.empty()) {
    const DecodedPoint decoded = DecodeWtf8(name);
    units += decoded.length != 0 && decoded.point > 0xFFFF ? 2 : 1;
    name.remove_prefix(decoded.length != 0 ? decoded.length : 1);
  }
  return units;
}

bool NameFits(const os::NameLimit& limit, std::string_view name) {
  return limit.longest == 0 || LengthIn(limit, name) <= limit.longest;
}

}  // namespace

MigrationCopy::MigrationCopy(os::Target& target, const CharacterSetChoice& characters,
                             os::Patience& patience)
    : target_(target),
      characters_(characters),
      name_(target.name() + std::string(kSuffix)),
      found_name_(name_),
      // A name the folder cannot hold names no copy (and none can be made).
      copy_(NameFits(target.LongestName(), name_) ? target.ReadCopy(name_, patience)
                                                  : std::nullopt),
      replaceable_by_others_(target.OthersMayReplaceFiles()) {
  if (!copy_) FindUnderOtherName(patience);
  if (copy_) doubt_ = DoubtOfCopy(copy_->access, found_name_ == name_);
}

void MigrationCopy::FindUnderOtherName(os::Patience& patience) {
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
    return;
  }
}

std::string MigrationCopy::Made() const {
  const os::LocalTime time = os::LocalTimeOf(copy_->content.identity.modified);
  return DayText(time) + " " + TwoDigits(time.hour) + ":" + TwoDigits(time.minute);
}

void MigrationCopy::CheckTrusted() const {
  if (doubt_) throw CopyDoubted(target_.file(), path(), Made(), *doubt_);
}

const SettingsText& MigrationCopy::Text() const {
  if (!text_) text_.emplace(path(), copy_->content.bytes, characters_);
  return *text_;
}

const std::vector<std::unique_ptr<os::CodePage>>& MigrationCopy::OtherCharacterSets() const {
  if (!other_sets_) {
    const std::string current = Text().characters().Name();
    std::vector<std::unique_ptr<os::CodePage>> sets;
    for (const std::string& name : os::CharacterSetsOfOtherRuns()) {
      try {
        std::unique_ptr<os::CodePage> set = os::CodePageNamed(name);
        if (set->Name() != current) sets.push_back(std::move(set));
      } catch (const SystemError&) {
        // a set this system cannot count: no run here cut in it
      }
    }
    other_sets_ = std::move(sets);
  }
  return *other_sets_;
}

const std::unordered_map<std::string, std::string>& MigrationCopy::Users() const {
  if (!users_) {
    const SettingsText& text = Text();
    std::unordered_map<std::string, std::string> users;
    for (const std::string& name : text.KeyNames(kUsersSection)) {
      users.emplace(FoldName(name), text.Value(UserSection(name), kPasswordKey));
    }
    users_ = std::move(users);
  }
  return *users_;
}

Judgement MigrationCopy::Judge(std::string_view name, const std::string& password,
                               bool has_key) const {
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
  // A run in another character set cut other characters: not a change of
  // the password, and not to be cut again.
  for (const std::unique_ptr<os::CodePage>& other : OtherCharacterSets()) {
    const std::optional<std::string> other_cut = ShortenPassword(was, *other);
    if (other_cut && !other_cut->empty() && password == *other_cut) {
      return {Verdict::kCutInOtherSet, true, other->Name()};
    }
  }
  return {Verdict::kOtherPassword, false};
}

void MigrationCopy::CheckFits(std::span<const Judgement> judgements,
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
      case Verdict::kCutInOtherSet:
        descends = true;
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

void MigrationCopy::CheckNameFits() const {
  const os::NameLimit limit = target_.LongestName();
  if (NameFits(limit, name_)) return;
  throw SystemError("name", target_.PathOf(name_), 0, Cause::kNameTooLong,
                    std::to_string(limit.longest) +
                        (limit.unit == os::NameLimit::Unit::kBytes ? " Bytes" : " Zeichen"));
}

void MigrationCopy::Make(const SettingsFile& settings, os::Patience& patience) {
  if (settings.written()) throw std::logic_error("a copy made after a write");
  const std::array<std::string_view, 1> bytes = {settings.BytesAsRead()};
  // A copy that is not durable is none: no password is cut without one.
  const os::WriteSpec spec = os::WriteSpec::NewName(name_, target_.name());
  ThrowIfUnflushed(target_.Write(spec, bytes, patience), spec, target_);
  made_ = true;
}

}  // namespace pwmigrate
