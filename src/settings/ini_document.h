// An INI text held in memory as read: parsed once, edited in place, and
// written back with every byte that was not edited unchanged.
//
// Reading rules (README.md, "The settings file", says the same for users):
//  - A line ends at LF; a CR right before the LF belongs to the line end.
//    Blanks (space, tab) around a line are ignored; a UTF-8 byte order mark at
//    the very start is ignored.
//  - A line whose first non-blank byte is ';' is a comment.
//  - A line whose first non-blank byte is '[' is a section header; the name
//    runs to the first ']' (or the end of the line) and is trimmed of blanks.
//  - Any other line with '=' is a key line: name before the first '=', value
//    after it, both trimmed of blanks. A value of two or more bytes that starts
//    and ends with the same quote (" or ') loses that one pair. A line without
//    '=' or with an empty name is no key.
//  - Names match without regard to ASCII case. Where a section or a key of a
//    section appears twice, the first one is read and written. Lines before
//    the first section belong to no section.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pwmigrate {

// The form under which two section or key names match (ASCII lower case).
std::string FoldName(std::string_view name);

// True when text starts with a UTF-16 byte order mark: such a file is not
// read as bytes of the code page.
bool StartsWithUtf16Mark(std::string_view text);

class IniDocument {
 public:
  IniDocument() = default;
  explicit IniDocument(std::string text);

  // The whole file, as it is to be written.
  const std::string& Text() const { return text_; }

  // The key names of the first section matching `section`, in file order,
  // duplicates included; empty when there is no such section.
  std::vector<std::string> KeyNames(std::string_view section) const;

  // The value of the first key `key` of the first section `section`; nullopt
  // when either is missing.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;

  // True when SetValue(section, key, value) can write what reads back
  // exactly: no line break or NUL anywhere, no ']' in the section name, a
  // non-empty key name without '=' that cannot read as a comment or header,
  // and no blanks around either name.
  static bool CanHold(std::string_view section, std::string_view key, std::string_view value);

  // Makes Value(section, key) read `value`, changing only the bytes of that
  // value. A missing key is added after the last key line of its section, a
  // missing section at the end; new lines take the file's own line end.
  // Requires CanHold(section, key, value).
  void SetValue(std::string_view section, std::string_view key, std::string_view value);

 private:
  struct Section {
    std::size_t header_line;
    std::size_t end_line;  // the next header, or the line count
  };

  std::string_view Content(std::size_t line) const;
  std::size_t ContentBegin(std::size_t line) const;
  const Section* FindSection(std::string_view section) const;
  std::optional<std::size_t> FindKeyLine(const Section& section, std::string_view key) const;
  void ReplaceBytes(std::size_t line, std::size_t pos, std::size_t count, std::string_view with);
  void InsertLineAfter(std::size_t line, std::string_view content);
  void AppendSection(std::string_view section, std::string_view key_line);

  std::string text_;
  std::size_t body_begin_ = 0;                                  // past a UTF-8 byte order mark
  std::vector<std::size_t> line_begin_;                         // each line's first byte
  std::string eol_ = "\r\n";                                    // the file's own line end
  std::vector<Section> sections_;                               // every header, in file order
  std::unordered_map<std::string, std::size_t> first_section_;  // folded name -> index
};

}  // namespace pwmigrate
