// The settings file as the run uses it: the file that an os::Target resolved,
// read once when the object is made, its names and values by the rules of
// settings/settings_text.h, and its writes, each of which reaches the file
// at once, by itself, through the target's durable replace. The run's record,
// an exact copy of the file as it was before the run's first write, lies
// beside it and is made, read and put back here too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/retry.h"
#include "os/target.h"
#include "settings/settings_text.h"

namespace pwmigrate {

// What the record's name adds to the file's: German, says what it is, and
// keeps it from ending in ".ini" or being hidden.
inline constexpr std::string_view kRecordSuffix = ".vor-migration";

class SettingsFile {
 public:
  // Reads the target's file once. Throws SystemError when a file is there
  // that cannot be read (no permission, a folder, another program's change
  // while it was read), ContentError for UTF-16 big-endian text.
  SettingsFile(os::Target& target, os::Patience& patience);

  // The content, as read and as changed by this object's writes since.
  const SettingsText& text() const { return text_; }
  // The file's path as the run shows it (after a link, the file really written).
  const std::string& path() const { return target_.file(); }

  // Throws the ContentError that SetValue would for names or a value that
  // the file cannot hold (Cause::kNameCannotBeSection); touches no file.
  void CheckCanHold(std::string_view section, std::string_view key, std::string_view value) const;

  // Throws the SystemError that a write would throw before it changes
  // anything because of the file, its security or its folder (read-only, no
  // permission, a second hard link, an owner that cannot be kept, ...);
  // touches no file. It covers MakeRecord's write too, which needs the same
  // security and folder and less of the file.
  void CheckWritable(os::Patience& patience);

  // Sets the key to value at once, making the section and the key where they
  // are missing; nothing else in the file changes. Requires a file. Throws
  // ContentError when the file cannot hold the names or the value, and
  // SystemError when the write fails: the file is then unchanged, unless the
  // error says it was written(): then only the flush that makes the new
  // file's place durable failed, and the object holds the new text.
  void SetValue(std::string_view section, std::string_view key, std::string_view value,
                os::Patience& patience);

  // The record's name and path.
  std::string RecordName() const;
  std::string RecordPath() const;
  // The record's content; nullopt when there is none. Throws SystemError when
  // something is there that is no regular file of one name, or cannot be
  // read.
  std::optional<SettingsText> ReadRecord(os::Patience& patience);
  // Makes the record from the file as read, before any write of this object:
  // the same bytes and the same security, never over a record already there.
  void MakeRecord(os::Patience& patience);

 private:
  os::WriteSpec Replacing() const;
  os::WriteSpec Recording() const;

  os::Target& target_;
  std::string read_;  // the file's bytes as read, for the record
  SettingsText text_;
  bool written_ = false;
};

// The name of the record of the target's file.
std::string RecordName(const os::Target& target);

// Puts the bytes of the record back in the file's place, by the durable
// replace, with the file's security, or with the record's where there is no
// file; the record stays. Reads neither by the reading rules: a file that
// the run refuses can be put back too. Returns false, changing nothing, when
// there is no record. Throws SystemError as a write does.
bool RestoreRecord(os::Target& target, os::Patience& patience);

}  // namespace pwmigrate
