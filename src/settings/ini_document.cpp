#include "settings/ini_document.h"

#include <algorithm>

namespace pwmigrate {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
}

char FoldChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool NamesMatch(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return FoldChar(x) == FoldChar(y); });
}

bool IsQuoted(std::string_view raw) {
  return raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') &&
         raw.back() == raw.front();
}

// The bytes that read back as exactly `value` on a key line.
std::string EncodeValue(std::string_view value) {
  const bool needs_quotes =
      !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || IsQuoted(value));
  std::string out;
  if (needs_quotes) out += '"';
  out += value;
  if (needs_quotes) out += '"';
  return out;
}

enum class Kind { kOther, kComment, kHeader, kKey };

struct ParsedLine {
  Kind kind = Kind::kOther;
  std::string_view name;
  // A key line's raw value (trimmed, quotes kept) as offsets into the line.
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
  if (content[first] == '[') {
    const std::string_view rest = content.substr(first + 1);
    line.kind = Kind::kHeader;
    line.name = Trim(rest.substr(0, rest.find(']')));
    return line;
  }
  const std::size_t equals = content.find('=');
  if (equals == std::string_view::npos) return line;
  line.name = Trim(content.substr(0, equals));
  if (line.name.empty()) return line;
  line.kind = Kind::kKey;
  const std::size_t value = content.find_first_not_of(kBlanks, equals + 1);
  if (value == std::string_view::npos) {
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
  std::transform(folded.begin(), folded.end(), folded.begin(), FoldChar);
  return folded;
}

bool StartsWithUtf16Mark(std::string_view text) {
  return text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
}

IniDocument::IniDocument(std::string text) : text_(std::move(text)) {
  if (text_.starts_with(kUtf8Mark)) body_begin_ = kUtf8Mark.size();
  bool eol_seen = false;
  for (std::size_t pos = body_begin_; pos < text_.size();) {
    line_begin_.push_back(pos);
    const std::size_t lf = text_.find('\n', pos);
    if (lf == std::string::npos) {
      pos = text_.size();
    } else {
      if (!eol_seen) eol_ = lf > pos && text_[lf - 1] == '\r' ? "\r\n" : "\n";
      eol_seen = true;
      pos = lf + 1;
    }
  }
  for (std::size_t line = 0; line < line_begin_.size(); ++line) {
    const ParsedLine parsed = Parse(Content(line));
    if (parsed.kind != Kind::kHeader) continue;
    if (!sections_.empty()) sections_.back().end_line = line;
    sections_.push_back({line, line_begin_.size()});
    first_section_.try_emplace(FoldName(parsed.name), sections_.size() - 1);
  }
}

std::size_t IniDocument::ContentBegin(std::size_t line) const { return line_begin_[line]; }

std::string_view IniDocument::Content(std::size_t line) const {
  const std::size_t begin = line_begin_[line];
  const std::size_t end = line + 1 < line_begin_.size() ? line_begin_[line + 1] : text_.size();
  std::string_view content(text_.data() + begin, end - begin);
  if (content.ends_with('\n')) {
    content.remove_suffix(1);
    if (content.ends_with('\r')) content.remove_suffix(1);
  }
  return content;
}

const IniDocument::Section* IniDocument::FindSection(std::string_view section) const {
  const auto found = first_section_.find(FoldName(section));
  return found == first_section_.end() ? nullptr : &sections_[found->second];
}

std::optional<std::size_t> IniDocument::FindKeyLine(const Section& section,
                                                    std::string_view key) const {
  for (std::size_t line = section.header_line + 1; line < section.end_line; ++line) {
    const ParsedLine parsed = Parse(Content(line));
    if (parsed.kind == Kind::kKey && NamesMatch(parsed.name, key)) return line;
  }
  return std::nullopt;
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  const Section* found = FindSection(section);
  if (found == nullptr) return names;
  for (std::size_t line = found->header_line + 1; line < found->end_line; ++line) {
    const ParsedLine parsed = Parse(Content(line));
    if (parsed.kind == Kind::kKey) names.emplace_back(parsed.name);
  }
  return names;
}

std::optional<std::string> IniDocument::Value(std::string_view section,
                                              std::string_view key) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return std::nullopt;
  const std::optional<std::size_t> line = FindKeyLine(*found, key);
  if (!line) return std::nullopt;
  const std::string_view content = Content(*line);
  std::string_view raw = RawValue(content, Parse(content));
  if (IsQuoted(raw)) raw = raw.substr(1, raw.size() - 2);
  return std::string(raw);
}

bool IniDocument::CanHold(std::string_view section, std::string_view key, std::string_view value) {
  const auto breaks_line = [](std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  if (breaks_line(section) || breaks_line(key) || breaks_line(value)) return false;
  if (section.find(']') != std::string_view::npos || Trim(section).size() != section.size()) {
    return false;
  }
  return !key.empty() && key.find('=') == std::string_view::npos &&
         Trim(key).size() == key.size() && key.front() != ';' && key.front() != '[';
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  std::string key_line(key);
  key_line += '=';
  key_line += EncodeValue(value);

  const Section* found = FindSection(section);
  if (found == nullptr) {
    AppendSection(section, key_line);
    return;
  }
  if (const std::optional<std::size_t> line = FindKeyLine(*found, key)) {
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
    ReplaceBytes(*line, ContentBegin(*line) + parsed.value_begin, raw.size(), encoded);
    return;
  }
  std::size_t after = found->header_line;
  for (std::size_t line = found->header_line + 1; line < found->end_line; ++line) {
    if (Parse(Content(line)).kind == Kind::kKey) after = line;
  }
  InsertLineAfter(after, key_line);
}

void IniDocument::ReplaceBytes(std::size_t line, std::size_t pos, std::size_t count,
                               std::string_view with) {
  text_.replace(pos, count, with);
  // Unsigned wrap-around makes this a shift by a negative delta too.
  const std::size_t delta = with.size() - count;
  for (std::size_t next = line + 1; next < line_begin_.size(); ++next) line_begin_[next] += delta;
}

void IniDocument::InsertLineAfter(std::size_t line, std::string_view content) {
  const std::size_t next = line + 1;
  if (next < line_begin_.size()) {
    const std::size_t pos = line_begin_[next];
    std::string bytes(content);
    bytes += eol_;
    text_.insert(pos, bytes);
    line_begin_.insert(line_begin_.begin() + static_cast<std::ptrdiff_t>(next), pos);
    for (std::size_t later = next + 1; later < line_begin_.size(); ++later) {
      line_begin_[later] += bytes.size();
    }
  } else if (text_.ends_with('\n')) {
    line_begin_.push_back(text_.size());
    text_ += content;
    text_ += eol_;
  } else {
    // The last line had no line end: it gets one, and the new last line
    // keeps the file's style of none.
    text_ += eol_;
    line_begin_.push_back(text_.size());
    text_ += content;
  }
  for (Section& section : sections_) {
    if (section.header_line > line) ++section.header_line;
    if (section.end_line > line) ++section.end_line;
  }
}

void IniDocument::AppendSection(std::string_view section, std::string_view key_line) {
  if (text_.size() > body_begin_ && !text_.ends_with('\n')) text_ += eol_;
  const std::size_t header = line_begin_.size();
  line_begin_.push_back(text_.size());
  text_ += '[';
  text_ += section;
  text_ += ']';
  text_ += eol_;
  line_begin_.push_back(text_.size());
  text_ += key_line;
  text_ += eol_;
  sections_.push_back({header, header + 2});
  first_section_.try_emplace(FoldName(section), sections_.size() - 1);
}

}  // namespace pwmigrate
