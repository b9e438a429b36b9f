/*
 * Keeps byte offsets for the sections of an INI text but none for its keys, whose lines are parsed
 * anew on each lookup. The constructor makes one pass over the text and fills the section offsets,
 * the map from folded name to first section, and the file's line end. Lookups go through
 * FindSection to the lines of that section and to Parse. A write takes two steps: PlanValue
 * computes an edit against the present text and changes nothing, then Apply carries it out and
 * moves the stored offsets. An edit therefore fits only the state it was planned from, and is
 * planned again after another edit.
 */
#include "settings/ini_document.h"

#include <algorithm>
#include <utility>

#include "ascii.h"

namespace pwmigrate {
namespace {

// Space, tab, vertical tab, form feed and Ctrl-Z: what the product's reader
// skips around names and values.
constexpr std::string_view kBlanks = " \t\v\f\x1A";

bool IsBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // A non-blank byte was found above, so the search from the end finds one too, at first or later.
  return text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
}

// Needs two bytes, so that a lone quote is not taken for both ends of a pair; Value and PlanValue
// rely on this when they cut or rebuild one byte at each end.
bool IsQuoted(std::string_view raw) {
  return raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') &&
         raw.back() == raw.front();
}

// The bytes that read back as exactly `value` on a key line.
std::string EncodeValue(std::string_view value) {
  // Reading trims blanks and then takes off one pair of quotes, so a value that would lose bytes
  // that way gets a pair to lose instead: 'x' with its own quotes is written as "'x'". Quotes
  // inside need no escape, since only the outermost pair counts.
  const bool needs_quotes =
      !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || IsQuoted(value));
  if (!needs_quotes) return std::string(value);
  std::string quoted = "\"";
  quoted += value;
  quoted += '"';
  return quoted;
}

enum class Kind { kOther, kComment, kHeader, kKey };

// The name is a view into the content given to Parse, so it must not be used after Apply has
// changed the text.
struct ParsedLine {
  Kind kind = Kind::kOther;
  std::string_view name;
  // A key line's raw value: trimmed, quotes kept, within the line's content.
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
};

ParsedLine Parse(std::string_view content) {
  ParsedLine line;
  const std::size_t first = content.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return line;
  if (content[first] == ';') {
    line.kind = Kind::kComment;
    return line;
  }
  // Tested before the search for '=', so "[x=1" is a header named "x=1" and no key line.
  if (content[first] == '[') {
    const std::string_view rest = content.substr(first + 1);
    line.kind = Kind::kHeader;
    // Without a ']' the search gives npos and substr takes the whole rest of the line: "[ a ]
    // tail" and "[ a " both name the section "a".
    line.name = Trim(rest.substr(0, rest.find(']')));
    return line;
  }
  const std::size_t equals = content.find('=');
  if (equals == std::string_view::npos) return line;
  line.name = Trim(content.substr(0, equals));
  line.kind = Kind::kKey;
  const std::size_t value = content.find_first_not_of(kBlanks, equals + 1);
  if (value == std::string_view::npos) {
    // With only blanks after '=', the empty value sits right behind it: in "k=  " both offsets are
    // 2, and a value v put there gives "k=v  ", which still reads as v.
    line.value_begin = line.value_end = equals + 1;
  } else {
    line.value_begin = value;
    line.value_end = content.find_last_not_of(kBlanks) + 1;
  }
  return line;
}

std::string_view RawValue(std::string_view content, const ParsedLine& line) {
  return content.substr(line.value_begin, line.value_end - line.value_begin);
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string folded(name);
  std::transform(folded.begin(), folded.end(), folded.begin(), AsciiLower);
  return folded;
}

IniDocument::IniDocument(std::string text) : text_(std::move(text)) {
  bool eol_seen = false;
  for (std::size_t pos = 0; pos < text_.size();) {
    const Line line = LineAt(pos);
    if (!eol_seen && line.content_end < line.end) {
      eol_ = text_.substr(line.content_end, line.end - line.content_end);
      eol_seen = true;
    }
    const ParsedLine parsed = Parse(Content(line));
    if (parsed.kind == Kind::kHeader) {
      headers_hold_nul_ = headers_hold_nul_ || Content(line).find('\0') != std::string_view::npos;
      // A section's end is known only once the next header turns up. Until then it stands at the
      // text's end, which is right for the last section.
      if (!sections_.empty()) sections_.back().end = line.begin;
      sections_.push_back({line.begin, line.end, text_.size()});
      // try_emplace leaves an existing entry alone, so a repeated name keeps leading to its first
      // section. The repeats still go into sections_, because their headers end the sections
      // before them.
      first_section_.try_emplace(FoldName(parsed.name), sections_.size() - 1);
    }
    pos = line.end;
  }
}

IniDocument::Line IniDocument::LineAt(std::size_t begin) const {
  const std::size_t eol = text_.find_first_of("\r\n", begin);
  if (eol == std::string::npos) return {begin, text_.size(), text_.size()};
  const bool crlf = text_[eol] == '\r' && eol + 1 < text_.size() && text_[eol + 1] == '\n';
  // CR LF counts as one line end: in "a\r\nb" the first line's content ends at 1 and the next line
  // begins at 3. The end lies beyond begin whenever begin is inside the text, and the loops over
  // lines need that to finish.
  return {begin, eol, eol + (crlf ? 2 : 1)};
}

std::string_view IniDocument::Content(const Line& line) const {
  return std::string_view(text_).substr(line.begin, line.content_end - line.begin);
}

// The pointer leads into sections_, so it does not outlive an Apply that adds a section.
const IniDocument::Section* IniDocument::FindSection(std::string_view section) const {
  const auto found = first_section_.find(FoldName(section));
  return found == first_section_.end() ? nullptr : &sections_[found->second];
}

std::vector<IniDocument::Line> IniDocument::KeyLines(const Section& section) const {
  std::vector<Line> lines;
  for (std::size_t pos = section.body; pos < section.end;) {
    const Line line = LineAt(pos);
    if (Parse(Content(line)).kind == Kind::kKey) lines.push_back(line);
    pos = line.end;
  }
  return lines;
}

std::optional<IniDocument::Line> IniDocument::FindKeyLine(const Section& section,
                                                          std::string_view key) const {
  for (const Line& line : KeyLines(section)) {
    if (EqualsIgnoringAsciiCase(Parse(Content(line)).name, key)) return line;
  }
  return std::nullopt;
}

bool IniDocument::SectionHoldsNul(std::string_view section) const {
  const Section* found = FindSection(section);
  return found != nullptr &&
         std::string_view(text_).substr(found->header, found->end - found->header).find('\0') !=
             std::string_view::npos;
}

bool IniDocument::KeyNamesHoldNul(std::string_view section) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return false;
  const std::vector<Line> lines = KeyLines(*found);
  return std::any_of(lines.begin(), lines.end(), [&](const Line& line) {
    return Parse(Content(line)).name.find('\0') != std::string_view::npos;
  });
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  const Section* found = FindSection(section);
  if (found == nullptr) return names;
  for (const Line& line : KeyLines(*found)) names.emplace_back(Parse(Content(line)).name);
  return names;
}

std::optional<std::string> IniDocument::Value(std::string_view section,
                                              std::string_view key) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return std::nullopt;
  const std::optional<Line> line = FindKeyLine(*found, key);
  if (!line) return std::nullopt;
  const std::string_view content = Content(*line);
  std::string_view raw = RawValue(content, Parse(content));
  if (IsQuoted(raw)) raw = raw.substr(1, raw.size() - 2);
  return std::string(raw);
}

bool IniDocument::CanHold(std::string_view section, std::string_view key, std::string_view value) {
  const auto breaks_line = [](std::string_view text) {
    // The length is given because the NUL would otherwise end the literal and not be searched for.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  if (breaks_line(section) || breaks_line(key) || breaks_line(value)) return false;
  // An empty section name passes, since "[]" reads back as one; an empty key name is refused
  // below.
  if (section.find(']') != std::string_view::npos || Trim(section).size() != section.size()) {
    return false;
  }
  return !key.empty() && key.find('=') == std::string_view::npos &&
         Trim(key).size() == key.size() && key.front() != ';' && key.front() != '[';
}

IniDocument::Edit IniDocument::PlanValue(std::string_view section, std::string_view key,
                                         std::string_view value) const {
  std::string key_line(key);
  key_line += '=';
  key_line += EncodeValue(value);

  const Section* found = FindSection(section);
  if (found == nullptr) {
    // A new section at the end; a last line without a line end gets one.
    Edit edit{text_.size(), 0, {}, sections_.size()};
    // For "[a]\nk=1" the new section b starts with "\n", giving "\n[b]\nk=2\n"; without it the
    // header would run on from k's value.
    if (!text_.empty() && !text_.ends_with('\n') && !text_.ends_with('\r')) edit.inserted = eol_;
    edit.inserted += '[';
    edit.inserted += section;
    edit.inserted += ']';
    edit.inserted += eol_;
    edit.inserted += key_line;
    edit.inserted += eol_;
    return edit;
  }
  const std::size_t index = static_cast<std::size_t>(found - sections_.data());
  if (const std::optional<Line> line = FindKeyLine(*found, key)) {
    const std::string_view content = Content(*line);
    const ParsedLine parsed = Parse(content);
    const std::string_view raw = RawValue(content, parsed);
    // A value that was quoted keeps its quotes, which read back any value.
    std::string encoded;
    if (IsQuoted(raw)) {
      encoded = raw.front();
      encoded += value;
      encoded += raw.front();
    } else {
      encoded = EncodeValue(value);
    }
    // The edit covers the raw value with its quotes but not the blanks around it. Parse counts
    // from the line's start, hence the added begin: in "k = 'old'" the value begins at 4 and takes
    // 5 bytes.
    return {line->begin + parsed.value_begin, raw.size(), std::move(encoded), index};
  }
  // After the section's last key line, or right after its header.
  const std::vector<Line> keys = KeyLines(*found);
  // Comments and empty lines that follow the last key stay below the new line.
  const Line after = keys.empty() ? LineAt(found->header) : keys.back();
  if (after.content_end < after.end) {
    // A lone CR before an LF would make one CR LF line end of the two.
    const bool lf_follows = after.end < text_.size() && text_[after.end] == '\n';
    return {after.end, 0, key_line + (eol_ == "\r" && lf_follows ? "\r\n" : eol_), index};
  }
  // The line has no line end, so it is the last: it gets one, and the new last
  // line keeps the file's style of none.
  return {after.end, 0, eol_ + key_line, index};
}

void IniDocument::Apply(const Edit& edit) {
  text_.replace(edit.offset, edit.removed, edit.inserted);
  if (edit.section == sections_.size()) {
    // A new section is planned at the text's end, possibly with a line end in front, so the first
    // '[' from there opens its header.
    const std::size_t header = text_.find('[', edit.offset);
    sections_.push_back({header, LineAt(header).end, text_.size()});
    first_section_.try_emplace(FoldName(Parse(Content(LineAt(header))).name), edit.section);
    return;
  }
  // Every offset after the edit moves by what it added or took away.
  const auto shift = [&](std::size_t& offset) {
    // Adding before subtracting keeps the unsigned sum from passing below zero: with 4 bytes
    // replaced by 1, an offset of 50 becomes 47.
    offset = offset + edit.inserted.size() - edit.removed;
  };
  // The edited section's header and body stay put, as the edit lies at or after body. A key added
  // right after the header starts exactly at body, and moving body would leave that key out of the
  // section.
  shift(sections_[edit.section].end);
  for (std::size_t later = edit.section + 1; later < sections_.size(); ++later) {
    shift(sections_[later].header);
    shift(sections_[later].body);
    shift(sections_[later].end);
  }
}

}  // namespace pwmigrate
