// Parsed settings files, kept by path as an operating system keeps its
// profile cache: a file is read and parsed again only when its identity on disk
// (device, file, size, modification time) differs from what was read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/files.h"
#include "settings/ini_document.h"

namespace pwmigrate {

class ProfileCache {
 public:
  // The process's one cache.
  static ProfileCache& Shared();

  // The document at path; an empty one when no file is there. Throws EOSError
  // when a file is there that cannot be read, EIniFileException when it holds
  // UTF-16 text.
  const IniDocument& Read(const std::string& path);

  // Sets one value (IniDocument::SetValue) and replaces the file durably.
  // Throws as Read does, or EOSError when the file cannot be replaced; the
  // file is then unchanged and the cache holds nothing for path.
  void Write(const std::string& path, std::string_view section, std::string_view key,
             std::string_view value);

 private:
  struct Entry {
    std::optional<FileIdentity> identity;  // nullopt: no file
    IniDocument document;
  };

  Entry& Load(const std::string& path);

  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace pwmigrate
