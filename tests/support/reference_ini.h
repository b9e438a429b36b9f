// A second reading of the settings file rules (README.md, "The settings
// file"), written apart from the engine and as plainly as possible: it splits
// the text into lines, trims each, and classifies it. It reads bytes (Char =
// char) or the code units of a UTF-16 file (char16_t), by the same rules. The
// differential test and the fuzzer hold the engine against it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pwmigrate::testing_support {

template <typename Char>
class BasicReferenceIni {
 public:
  using String = std::basic_string<Char>;
  using View = std::basic_string_view<Char>;

  explicit BasicReferenceIni(View text) {
    for (View line : Lines(text)) {
      line = Trim(line);
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[') {
        View name = line.substr(1);
        name = Trim(name.substr(0, name.find(']')));
        sections_.push_back({Fold(name), {}});
        continue;
      }
      const std::size_t equals = line.find('=');
      if (equals == View::npos || sections_.empty()) continue;
      View value = Trim(line.substr(equals + 1));
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      sections_.back().keys.emplace_back(String(Trim(line.substr(0, equals))), String(value));
    }
  }

  std::vector<String> KeyNames(View section) const {
    std::vector<String> names;
    if (const Section* found = Find(section)) {
      for (const auto& key : found->keys) names.push_back(key.first);
    }
    return names;
  }

  std::optional<String> Value(View section, View key) const {
    if (const Section* found = Find(section)) {
      for (const auto& [name, value] : found->keys) {
        if (Fold(name) == Fold(key)) return value;
      }
    }
    return std::nullopt;
  }

  // The form under which names match: ASCII letters in lower case.
  static String Fold(View name) {
    String folded(name);
    for (Char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<Char>(c - 'A' + 'a');
    }
    return folded;
  }

  // Lines end at CR LF, LF, or CR alone.
  static std::vector<View> Lines(View text) {
    std::vector<View> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r' && text[i] != '\n') continue;
      lines.push_back(text.substr(begin, i - begin));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      begin = i + 1;
    }
    if (begin < text.size()) lines.push_back(text.substr(begin));
    return lines;
  }

 private:
  struct Section {
    String name;  // folded
    std::vector<std::pair<String, String>> keys;
  };

  static bool IsBlank(Char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
  }
  static View Trim(View text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
  }
  const Section* Find(View section) const {
    for (const Section& s : sections_) {
      if (s.name == Fold(section)) return &s;
    }
    return nullptr;
  }

  std::vector<Section> sections_;
};

using ReferenceIni = BasicReferenceIni<char>;
// A UTF-16 LE file's code units after its byte order mark, read by the rules.
using Utf16ReferenceIni = BasicReferenceIni<char16_t>;

}  // namespace pwmigrate::testing_support
