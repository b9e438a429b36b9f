// A settings file's content as the run reads it: its bytes decoded at the
// file's edge (settings/text_encoding.h), parsed by the reading rules
// (settings/ini_document.h), and the names and values that the run asks for,
// each refused where the product's reader would read otherwise than the
// rules. The encoding is decided here: the run asks for names and values,
// how to count their characters and how to show a name, never for bytes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/code_page.h"
#include "os/display_text.h"
#include "settings/ini_document.h"
#include "settings/text_encoding.h"

namespace pwmigrate {

// The character set of a settings file of bytes: the one the command line
// names, or the system's; had at the first need, so that a locale that
// cannot be had stops only a run that counts characters.
class CharacterSetChoice {
 public:
  explicit CharacterSetChoice(std::optional<std::string> named = std::nullopt)
      : named_(std::move(named)) {}
  // Throws SystemError when the set cannot be had (Cause::kLocaleMissing,
  // kUnknownCharacterSet).
  const os::CodePage& Get() const;
  // True when the command line named it.
  bool named() const { return named_.has_value(); }

 private:
  std::optional<std::string> named_;
  mutable std::unique_ptr<os::CodePage> loaded_;
};

class SettingsText {
 public:
  // The content of the file at path (which errors name); nullopt: no file,
  // which reads as empty. characters must outlive it. Throws ContentError for
  // UTF-16 big-endian text (README rule 12).
  SettingsText(std::string path, std::optional<std::string> bytes,
               const CharacterSetChoice& characters);

  const std::string& path() const { return path_; }
  bool exists() const { return exists_; }

  // The key names of the section in file order, duplicates included, up to
  // the first empty name (README rule 8); none when the file or the section
  // is missing. Throws ContentError (Cause::kNulByte) for a NUL byte in any
  // section header line or any line of the section (README rule 10).
  std::vector<std::string> KeyNames(std::string_view section) const;

  // The value of the key; empty when the file, the section or the key is
  // missing. Throws as KeyNames does, for a NUL byte in a section header
  // line, a key name of the section, or the value.
  std::string Value(std::string_view section, std::string_view key) const;
  // True when the section has the key (empty or not).
  bool HasKey(std::string_view section, std::string_view key) const;

  // How the password rule counts the characters of this file's values: the
  // chosen character set for a file of bytes (throws SystemError when it
  // cannot be had), a UTF-16 file's own characters.
  const os::CodePage& characters() const;

  // A name from this file as the operator reads it: its own bytes, which
  // are text of the file's character set, or from a UTF-16 file in the
  // system's code page; and as UTF-8.
  DisplayText ShownName(std::string_view name) const;

  // The whole file's bytes for the text given in pieces (the engine's text,
  // edited or not), in the file's own encoding.
  FileText::Bytes Encode(std::span<const std::string_view> pieces) const {
    return file_text_.Encode(pieces);
  }

 private:
  // The settings file edits the engine's text as its writes reach the file.
  friend class SettingsFile;
  IniDocument& document() { return document_; }

  std::string path_;
  bool exists_;
  const CharacterSetChoice& characters_;
  FileText file_text_;
  IniDocument document_;
  Utf16Characters utf16_;
};

}  // namespace pwmigrate
