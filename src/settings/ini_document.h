// An INI text held in memory as read: parsed once, edited in place, and
// written back with every byte that was not edited unchanged.
//
// Reading rules (README.md, "The settings file", says the same for users,
// with the evidence each rests on):
//  - A line ends at CR LF, at LF, or at a CR alone. Blanks are space, tab,
//    vertical tab, form feed and Ctrl-Z (0x1A); they are ignored around a
//    line. A UTF-8 byte order mark is no blank: it is part of line 1.
//  - A line whose first non-blank byte is ';' is a comment.
//  - A line whose first non-blank byte is '[' is a section header; the name
//    runs to the first ']' (or the end of the line) and is trimmed of blanks.
//  - Any other line with '=' is a key line: name before the first '=', value
//    after it, both trimmed of blanks; the name may be empty. Then a value of
//    two or more bytes that starts and ends with the same quote (" or ') loses
//    that one pair. A line without '=' is no key.
//  - Names match without regard to ASCII case. Where a section or a key of a
//    section appears twice, the first one is read and written. Lines before
//    the first section belong to no section.
//  - NUL bytes are bytes like any other here; the settings file refuses the
//    lines it reads that hold one.
//
// The engine reads 8-bit text only. A UTF-16 LE file comes to it transcoded,
// without loss, to WTF-8 (settings/text_encoding.h): every rule is about
// ASCII characters, which keep their bytes there and which no other
// character's bytes contain, so one engine and one set of rules serve both
// widths, and the text it does not edit goes back as the same code units.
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

class IniDocument {
 public:
  // One change of the text: the bytes [offset, offset + removed) become
  // inserted. Made by PlanValue for the document as it is.
  struct Edit {
    std::size_t offset = 0;
    std::size_t removed = 0;
    std::string inserted;
    std::size_t section = 0;  // the index of the section it edits, or of the one it adds
  };

  IniDocument() = default;
  explicit IniDocument(std::string text);

  // The whole text, as it is to be written.
  const std::string& text() const { return text_; }

  // The key names of the first section matching `section`, in file order,
  // duplicates and empty names included; none when there is no such section.
  std::vector<std::string> KeyNames(std::string_view section) const;

  // True when a line of the first section matching `section`, its header
  // included, holds a NUL byte.
  bool SectionHoldsNul(std::string_view section) const;
  // True when a section header line, any of them, holds a NUL byte.
  bool HeadersHoldNul() const { return headers_hold_nul_; }
  // True when a key name of the first section matching `section` holds one.
  bool KeyNamesHoldNul(std::string_view section) const;

  // The value of the first key `key` of the first section `section`; nullopt
  // when either is missing.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;

  // True when PlanValue(section, key, value) can make what reads back
  // exactly: no line break or NUL anywhere, no ']' in the section name, a
  // non-empty key name without '=' that cannot read as a comment or header,
  // and no blanks around either name.
  static bool CanHold(std::string_view section, std::string_view key, std::string_view value);

  // The edit after which Value(section, key) reads `value`, changing only the
  // bytes of that value. A missing key is added after the last key line of its
  // section, a missing section at the end; new lines take the file's own line
  // end, except that a lone CR before an LF becomes CR LF. Requires
  // CanHold(section, key, value).
  Edit PlanValue(std::string_view section, std::string_view key, std::string_view value) const;

  // Makes the edit, which PlanValue made for this document as it is now.
  void Apply(const Edit& edit);

 private:
  // Byte offsets into text_.
  struct Section {
    std::size_t header;  // where its header line begins
    std::size_t body;    // where the line after the header begins
    std::size_t end;     // where the next header begins, or the text's end
  };
  struct Line {
    std::size_t begin;
    std::size_t content_end;  // where its line end begins
    std::size_t end;          // where the next line begins
  };

  Line LineAt(std::size_t begin) const;
  std::string_view Content(const Line& line) const;
  const Section* FindSection(std::string_view section) const;
  // The key lines of the section, in file order.
  std::vector<Line> KeyLines(const Section& section) const;
  std::optional<Line> FindKeyLine(const Section& section, std::string_view key) const;

  std::string text_;
  std::string eol_ = "\r\n";       // the file's own line end: the first one, else CR LF
  std::vector<Section> sections_;  // every header, in file order
  std::unordered_map<std::string, std::size_t> first_section_;  // folded name -> index
  bool headers_hold_nul_ = false;
};

}  // namespace pwmigrate
