#include "settings/settings_file.h"

#include <algorithm>
#include <array>
#include <utility>

#include "errors.h"
#include "settings/durable_replace.h"

namespace pwmigrate {
namespace {

// Such a file is not text of the code page, and reading it as bytes would
// find nothing in it.
bool StartsWithUtf16Mark(std::string_view text) {
  return text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
}

}  // namespace

const IniDocument& SettingsFile::Current() {
  try {
    const std::optional<os::FileIdentity> now = os::IdentifyPath(path_);
    if (loaded_ && now == identity_) return document_;
    loaded_ = false;
    identity_.reset();
    document_ = IniDocument();
    if (std::optional<os::File> file = os::OpenForReading(path_)) {
      identity_ = file->Identity();
      std::string text = file->ReadAll();
      if (StartsWithUtf16Mark(text)) {
        throw SettingsError(path_ + " ist UTF-16-Text und kann nicht gelesen werden", path_,
                            Cause::kBigEndianText);
      }
      document_ = IniDocument(std::move(text));
    }
    loaded_ = true;
    return document_;
  } catch (const SystemError& e) {
    throw SettingsError(path_ + " kann nicht gelesen werden", path_, e);
  }
}

os::FolderLock SettingsFile::Lock() const {
  return os::FolderLock(os::FolderOf(os::ResolveLinks(path_)));
}

void SettingsFile::RemoveLeftovers() const {
  pwmigrate::RemoveLeftovers(os::FolderOf(os::ResolveLinks(path_)));
}

void SettingsFile::CheckCanReplace() const {
  try {
    CheckReplaceable(path_);
  } catch (const SystemError& e) {
    throw SettingsError(CannotWrite(), path_, e);
  }
}

std::vector<std::string> SettingsFile::KeyNames(std::string_view section) {
  const IniDocument& document = Current();
  if (document.SectionHoldsNul(section)) throw SettingsError(HoldsNul(), path_, Cause::kNulByte);
  std::vector<std::string> names = document.KeyNames(section);
  // The product's listing ends at the first empty name.
  names.erase(std::find(names.begin(), names.end(), ""), names.end());
  return names;
}

std::string SettingsFile::Value(std::string_view section, std::string_view key) {
  std::string value = Current().Value(section, key).value_or("");
  // A NUL in a matching key line can only be in its value.
  if (value.find('\0') != std::string::npos)
    throw SettingsError(HoldsNul(), path_, Cause::kNulByte);
  return value;
}

void SettingsFile::CheckCanHold(std::string_view section, std::string_view key,
                                std::string_view value) const {
  if (!IniDocument::CanHold(section, key, value)) {
    throw SettingsError(CannotWrite(), path_, Cause::kNameCannotBeSection, std::string(section));
  }
}

std::string SettingsFile::CannotWrite() const {
  return "In " + path_ + " kann nicht geschrieben werden";
}

std::string SettingsFile::HoldsNul() const {
  return path_ + " enth\xE4lt ein NUL-Byte, wo gelesen wird";
}

void SettingsFile::SetValue(std::string_view section, std::string_view key,
                            std::string_view value) {
  CheckCanHold(section, key, value);
  const IniDocument& document = Current();
  const IniDocument::Edit edit = document.PlanValue(section, key, value);
  // The file gets the text before the edit, the edit and the rest: the
  // document itself changes only once the file has.
  const std::string_view text = document.text();
  const std::array<std::string_view, 3> pieces = {text.substr(0, edit.offset), edit.inserted,
                                                  text.substr(edit.offset + edit.removed)};
  ReplaceOutcome outcome;
  try {
    outcome = ReplaceDurably(path_, pieces);
  } catch (const SystemError& e) {
    throw SettingsError(CannotWrite(), path_, e);
  }
  loaded_ = false;  // until the document holds what the file does
  document_.Apply(edit);
  identity_ = outcome.identity;
  loaded_ = true;
  if (outcome.unflushed) {
    SettingsError error(CannotWrite(), path_, *outcome.unflushed);
    error.MarkWritten();
    throw error;
  }
}

}  // namespace pwmigrate
