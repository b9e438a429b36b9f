#include "settings/settings_file.h"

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
        throw SettingsError(path_ + " ist UTF-16-Text und kann nicht gelesen werden", path_);
      }
      document_ = IniDocument(std::move(text));
    }
    loaded_ = true;
    return document_;
  } catch (const SystemError& e) {
    throw SettingsError(path_ + " kann nicht gelesen werden", path_, e);
  }
}

std::vector<std::string> SettingsFile::KeyNames(std::string_view section) {
  return Current().KeyNames(section);
}

std::string SettingsFile::Value(std::string_view section, std::string_view key) {
  return Current().Value(section, key).value_or("");
}

void SettingsFile::SetValue(std::string_view section, std::string_view key,
                            std::string_view value) {
  const std::string refused = "In " + path_ + " kann nicht geschrieben werden";
  if (!IniDocument::CanHold(section, key, value)) throw SettingsError(refused, path_);
  const IniDocument& document = Current();
  const IniDocument::Edit edit = document.PlanValue(section, key, value);
  // The file gets the text before the edit, the edit and the rest: the
  // document itself changes only once the file has.
  const std::string_view text = document.text();
  const std::array<std::string_view, 3> pieces = {text.substr(0, edit.offset), edit.inserted,
                                                  text.substr(edit.offset + edit.removed)};
  os::FileIdentity written;
  try {
    written = ReplaceDurably(path_, pieces);
  } catch (const SystemError& e) {
    throw SettingsError(refused, path_, e);
  }
  loaded_ = false;  // until the document holds what the file does
  document_.Apply(edit);
  identity_ = written;
  loaded_ = true;
}

}  // namespace pwmigrate
