#include "settings/settings_text.h"

#include <algorithm>
#include <utility>

#include "errors.h"

namespace pwmigrate {

SettingsText::SettingsText(std::string path, std::optional<std::string> bytes)
    : path_(std::move(path)), exists_(bytes.has_value()) {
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

const os::CodePage& SettingsText::characters() const {
  if (!characters_) {
    if (file_text_.encoding() == Encoding::kUtf16Le) {
      characters_ = std::make_unique<Utf16Characters>();
    } else {
      characters_ = os::SystemCodePage();
    }
  }
  return *characters_;
}

std::string SettingsText::Shown(std::string_view name) const {
  if (file_text_.encoding() == Encoding::kUtf16Le) return os::ToSystemCodePage(CodePoints(name));
  return std::string(name);
}

}  // namespace pwmigrate
