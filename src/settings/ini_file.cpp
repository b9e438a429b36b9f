#include "settings/ini_file.h"

#include "platform/exceptions.h"
#include "settings/profile_cache.h"

namespace pwmigrate {
namespace {

const IniDocument& ReadDocument(const std::string& path) {
  try {
    return ProfileCache::Shared().Read(path);
  } catch (const EOSError&) {
    throw EIniFileException(path + " kann nicht gelesen werden");
  }
}

}  // namespace

void TIniFile::ListKeys(std::string_view section, TStringList& keys) const {
  keys.clear();
  keys = ReadDocument(file_name_).KeyNames(section);
}

std::string TIniFile::ReadValue(std::string_view section, std::string_view key,
                                std::string_view default_value) const {
  return ReadDocument(file_name_).Value(section, key).value_or(std::string(default_value));
}

void TIniFile::WriteValue(std::string_view section, std::string_view key, std::string_view value) {
  const std::string message = "In " + file_name_ + " kann nicht geschrieben werden";
  if (!IniDocument::CanHold(section, key, value)) throw EIniFileException(message);
  try {
    ProfileCache::Shared().Write(file_name_, section, key, value);
  } catch (const EOSError&) {
    throw EIniFileException(message);
  }
}

}  // namespace pwmigrate
