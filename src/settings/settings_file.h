// The settings file as the run uses it: the file that an os::Target resolved,
// read once when the object is made, its names and values by the rules of
// settings/settings_text.h, and its writes, each of which reaches the file
// at once, by itself, through the target's durable replace.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "os/patience.h"
#include "os/target.h"
#include "settings/settings_text.h"

namespace pwmigrate {

class SettingsFile {
 public:
  // Reads the target's file once; characters count a file of bytes and must
  // outlive the object. Throws SystemError when a file is there that cannot
  // be read (no permission, a folder, another program's change while it was
  // read), ContentError for UTF-16 big-endian text.
  SettingsFile(os::Target& target, const CharacterSetChoice& characters, os::Patience& patience);

  // The content, as read and as changed by this object's writes since.
  const SettingsText& text() const { return text_; }
  // The file's path as the run shows it (after a link, the file really written).
  const std::string& path() const { return target_.file(); }
  // Its bytes as read, before any write of this object: what the copy holds.
  const std::string& BytesAsRead() const { return read_; }
  // True once this object wrote the file.
  bool written() const { return written_; }

  // Throws the ContentError that SetValue would for names or a value that
  // the file cannot hold (Cause::kNameCannotBeSection); touches no file.
  void CheckCanHold(std::string_view section, std::string_view key, std::string_view value) const;

  // Throws the SystemError that a write would throw before it changes
  // anything because of the file, its security or its folder (read-only, no
  // permission, a second hard link, an owner that cannot be kept, ...);
  // touches no file. It covers the copy's write too, which needs the same
  // security and folder and less of the file.
  void CheckWritable(os::Patience& patience);

  // Throws SystemError (Cause::kNotEnoughRoom) where the folder lacks the
  // room for what stands on it during each write of setting these values one
  // by one: the new file beside the one it replaces, and the copy of the file
  // as read too where it is still to be made; touches no file.
  struct Value {
    std::string_view section;
    std::string_view key;
    std::string_view value;
  };
  void CheckRoom(std::span<const Value> values, bool with_copy);

  // Sets the key to value at once, making the section and the key where they
  // are missing; nothing else in the file changes. Requires a file. Throws
  // ContentError when the file cannot hold the names or the value, and
  // SystemError when the write fails: the file is then unchanged, unless the
  // error says it was written(): then only the flush that makes the new
  // file's place durable failed, and the object holds the new text.
  void SetValue(std::string_view section, std::string_view key, std::string_view value,
                os::Patience& patience);

  // True where the file as it stands now, which another program may have
  // changed since, holds any of these values. Throws what its reading throws.
  bool AnyValueStands(std::span<const Value> values, os::Patience& patience) const;

 private:
  os::Target& target_;
  const CharacterSetChoice& characters_;
  std::string read_;  // the file's bytes as read, for the copy
  SettingsText text_;
  bool written_ = false;
};

// Throws SystemError (Cause::kNotEnoughRoom) where the target's folder
// lacks the room for new files of these sizes, all at once (their blocks,
// and their inodes where the file system counts them), and
// (Cause::kFileTooLarge) where one passes the process's limit of a file's
// size. Nothing to tell where the folder does not say: the write says what
// it meets.
void CheckRoom(os::Target& target, std::span<const std::uint64_t> sizes);

// True where the target's file as it stands now, which another program may
// have changed since, read with characters, holds any of these values.
// Throws what its reading throws.
bool AnyValueStands(os::Target& target, const CharacterSetChoice& characters,
                    std::span<const SettingsFile::Value> values, os::Patience& patience);

// Throws what a write of spec would refuse before it changes anything
// (os::Target::CheckWritable); and, for a write at the settings file's name,
// SystemError (Cause::kVirtualStore) where the system shows old programs,
// the product among them, another copy of the file, which no write here
// reaches.
void CheckWritable(os::Target& target, const os::WriteSpec& spec, os::Patience& patience);

// A write of spec whose flush failed after its move throws that error. At
// the settings file's name the file then holds the new content, which a
// crash soon may still undo: the error is marked written. A new file beside
// it (the copy, a kept file) that is not durable is none: its error stands
// as it is.
void ThrowIfUnflushed(const os::WriteOutcome& outcome, const os::WriteSpec& spec,
                      const os::Target& target);

}  // namespace pwmigrate
