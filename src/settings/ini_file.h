// The settings file as the run sees it: a TIniFile holds only its path, and
// every call goes to the shared profile cache (settings/profile_cache.h), which
// reads the file by the rules of settings/ini_document.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pwmigrate {

using TStringList = std::vector<std::string>;

class TIniFile {
 public:
  // Stores the path unchanged; touches no file.
  explicit TIniFile(std::string file_name) : file_name_(std::move(file_name)) {}

  const std::string& FileName() const { return file_name_; }

  // Clears keys, then fills it with the key names of the section in file
  // order, duplicates included. A missing file or section gives no names.
  // Throws EIniFileException when the file exists but cannot be read.
  void ListKeys(std::string_view section, TStringList& keys) const;

  // The value of the key, or default_value when the file, the section or the
  // key is missing. Throws EIniFileException when the file exists but cannot
  // be read.
  std::string ReadValue(std::string_view section, std::string_view key,
                        std::string_view default_value) const;

  // Sets the key to value at once, making the section and the key where they
  // are missing; nothing else in the file changes. Throws EIniFileException
  // ("In <path> kann nicht geschrieben werden") when the file cannot be
  // written or cannot hold the names or the value; the file is then unchanged.
  void WriteValue(std::string_view section, std::string_view key, std::string_view value);

 private:
  std::string file_name_;
};

}  // namespace pwmigrate
