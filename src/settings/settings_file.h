// The settings file as the run uses it: the file at one path, read by the
// rules of settings/ini_document.h. The object keeps the document it parsed
// with the identity of the file it came from (device, file, size, modification
// time); before each call it looks at the file again and parses it anew only
// when that identity changed, so a change made by someone else between two
// calls is seen. Each write reaches the file at once, by itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/files.h"
#include "os/folder_lock.h"
#include "settings/ini_document.h"
#include "settings/text_encoding.h"

namespace pwmigrate {

class SettingsFile {
 public:
  // Keeps the path unchanged; touches no file.
  explicit SettingsFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // Locks the folder of the file that is really written (after following a
  // link) against a second run of the tool. Throws SystemError when another
  // run holds it, or when a link at the path leads nowhere.
  os::FolderLock Lock() const;

  // Removes what a killed run may have left in that folder; only while
  // holding its lock.
  void RemoveLeftovers() const;

  // How the file is written: text of the code page, or UTF-16 LE, whose
  // names and values the object gives and takes as WTF-8
  // (settings/text_encoding.h).
  Encoding encoding();

  // The key names of the section in file order, duplicates included, up to
  // the first empty name; none when the file or the section is missing.
  // Throws SettingsError when a file is there that cannot be read (for
  // example, no permission, a folder, or UTF-16 big-endian text), or for a
  // NUL byte in any section header line or any line of the section, which
  // the product's reader reads otherwise than the rules.
  std::vector<std::string> KeyNames(std::string_view section);

  // The value of the key; empty when the file, the section or the key is
  // missing. Throws as KeyNames does, for a NUL byte in a section header
  // line, a key name of the section, or the value.
  std::string Value(std::string_view section, std::string_view key);

  // Throws the SettingsError that SetValue would for names or a value that
  // the file cannot hold; touches no file.
  void CheckCanHold(std::string_view section, std::string_view key, std::string_view value) const;

  // Throws the SettingsError that a write would throw before it changes
  // anything because of the file or its folder (read-only, no permission, a
  // second hard link, ...); touches no file.
  void CheckCanReplace() const;

  // Sets the key to value at once, making the section and the key where they
  // are missing; nothing else in the file changes. Throws SettingsError ("In
  // <path> kann nicht geschrieben werden") when the file cannot be read or
  // written or cannot hold the names or the value; the file is then unchanged,
  // unless the error says it was written(): then only the flush that makes
  // the new file's place durable failed, and the object holds the new text.
  void SetValue(std::string_view section, std::string_view key, std::string_view value);

 private:
  // The document as the file is now, parsed again only when it changed.
  const IniDocument& Current();
  std::string CannotWrite() const;
  std::string HoldsNul() const;

  std::string path_;
  bool loaded_ = false;
  std::optional<os::FileIdentity> identity_;  // of what document_ holds; nullopt: no file
  FileText file_text_;                        // its encoding, and what writing it back takes
  IniDocument document_;
};

}  // namespace pwmigrate
