#include "settings/settings_text.h"

#include <algorithm>
#include <utility>

#include "errors.h"

namespace pwmigrate {

const os::CodePage& CharacterSetChoice::Get() const {
  if (!loaded_) loaded_ = named_ ? os::CodePageNamed(*named_) : os::SystemCodePage();
  return *loaded_;
}

SettingsText::SettingsText(std::string path, std::optional<std::string> bytes,
                           const CharacterSetChoice& characters)
    : path_(std::move(path)), exists_(bytes.has_value()), characters_(characters) {
  if (!bytes) return;
  if (EncodingOf(*bytes) == Encoding::kUtf16Be) {
    throw ContentError(Cause::kBigEndianText, path_);
  }
  file_text_ = FileText(std::move(*bytes));
  document_ = IniDocument(std::move(file_text_.text()));
}

std::vector<std::string> SettingsText::KeyNames(std::string_view section) const {
  if (document_.HeadersHoldNul() || document_.SectionHoldsNul(section)) {
    throw ContentError(Cause::kNulByte, path_);
  }
  std::vector<std::string> names = document_.KeyNames(section);
  // The product's listing ends at the first empty name.
  names.erase(std::find(names.begin(), names.end(), ""), names.end());
  return names;
}

std::string SettingsText::Value(std::string_view section, std::string_view key) const {
  std::string value = document_.Value(section, key).value_or("");
  // The product's reader ends a name at a NUL, so it may find another section
  // or key than the engine; in the value the NUL is the value's own.
  if (document_.HeadersHoldNul() || document_.KeyNamesHoldNul(section) ||
      value.find('\0') != std::string::npos) {
    throw ContentError(Cause::kNulByte, path_);
  }
  return value;
}

bool SettingsText::HasKey(std::string_view section, std::string_view key) const {
  return document_.Value(section, key).has_value();
}

const os::CodePage& SettingsText::characters() const {
  if (file_text_.encoding() == Encoding::kUtf16Le) return utf16_;
  return characters_.Get();
}

DisplayText SettingsText::ShownName(std::string_view name) const {
  if (file_text_.encoding() == Encoding::kUtf16Le) {
    return {os::ToSystemCodePage(CodePoints(name)), utf16_.ToUtf8(name)};
  }
  try {
    return {std::string(name), characters_.Get().ToUtf8(name)};
  } catch (const SystemError&) {
    return {std::string(name), Utf8FromUnknown(name)};
  }
}

}  // namespace pwmigrate
