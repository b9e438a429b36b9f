#include "settings/settings_file.h"

#include <algorithm>
#include <array>
#include <utility>

#include "errors.h"
#include "settings/durable_replace.h"

namespace pwmigrate {
const IniDocument& SettingsFile::Current() {
  try {
    const std::optional<os::FileIdentity> now = os::IdentifyPath(path_);
    if (loaded_ && now == identity_) return document_;
    loaded_ = false;
    identity_.reset();
    document_ = IniDocument();
    file_text_ = FileText();
    if (std::optional<os::File> file = os::OpenForReading(path_)) {
      identity_ = file->Identity();
      std::string bytes = file->ReadAll();
      if (EncodingOf(bytes) == Encoding::kUtf16Be) {
        throw SettingsError(path_ + " ist UTF-16-Text (big-endian) und kann nicht gelesen werden",
                            path_, Cause::kBigEndianText);
      }
      file_text_ = FileText(std::move(bytes));
      document_ = IniDocument(std::move(file_text_.text()));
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

Encoding SettingsFile::encoding() {
  Current();
  return file_text_.encoding();
}

std::vector<std::string> SettingsFile::KeyNames(std::string_view section) {
  const IniDocument& document = Current();
  if (document.HeadersHoldNul() || document.SectionHoldsNul(section)) {
    throw SettingsError(HoldsNul(), path_, Cause::kNulByte);
  }
  std::vector<std::string> names = document.KeyNames(section);
  // The product's listing ends at the first empty name.
  names.erase(std::find(names.begin(), names.end(), ""), names.end());
  return names;
}

std::string SettingsFile::Value(std::string_view section, std::string_view key) {
  const IniDocument& document = Current();
  std::string value = document.Value(section, key).value_or("");
  // The product's reader ends a name at a NUL, so it may find another section
  // or key than the engine; in the value the NUL is the value's own.
  if (document.HeadersHoldNul() || document.KeyNamesHoldNul(section) ||
      value.find('\0') != std::string::npos) {
    throw SettingsError(HoldsNul(), path_, Cause::kNulByte);
  }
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
  std::array<std::string_view, 3> pieces = {text.substr(0, edit.offset), edit.inserted,
                                            text.substr(edit.offset + edit.removed)};
  // A UTF-16 file gets its own bytes back, with its mark and any odd last byte.
  std::array<std::string, 3> encoded;
  if (file_text_.encoding() == Encoding::kUtf16Le) {
    encoded = {file_text_.Head() + file_text_.Encode(pieces[0]), file_text_.Encode(pieces[1]),
               file_text_.Encode(pieces[2]) + file_text_.Tail()};
    pieces = {encoded[0], encoded[1], encoded[2]};
  }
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
