// A second reading of the settings file rules (README.md, "The settings
// file"), written apart from the engine and as plainly as possible: it splits
// the text into lines, trims each, and classifies it. The differential test
// and the fuzzer hold the engine against it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pwmigrate::testing_support {

class ReferenceIni {
 public:
  explicit ReferenceIni(std::string_view text) {
    for (std::string_view line : Lines(text)) {
      line = Trim(line);
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[') {
        std::string_view name = line.substr(1);
        name = Trim(name.substr(0, name.find(']')));
        sections_.push_back({Fold(name), {}});
        continue;
      }
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos || sections_.empty()) continue;
      std::string_view value = Trim(line.substr(equals + 1));
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      sections_.back().keys.emplace_back(std::string(Trim(line.substr(0, equals))),
                                         std::string(value));
    }
  }

  std::vector<std::string> KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    if (const Section* found = Find(section)) {
      for (const auto& key : found->keys) names.push_back(key.first);
    }
    return names;
  }

  std::optional<std::string> Value(std::string_view section, std::string_view key) const {
    if (const Section* found = Find(section)) {
      for (const auto& [name, value] : found->keys) {
        if (Fold(name) == Fold(key)) return value;
      }
    }
    return std::nullopt;
  }

  // The form under which names match: ASCII letters in lower case.
  static std::string Fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
  }

  // Lines end at CR LF, LF, or CR alone.
  static std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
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
    std::string name;  // folded
    std::vector<std::pair<std::string, std::string>> keys;
  };

  static bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
  }
  static std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
  }
  const Section* Find(std::string_view section) const {
    for (const Section& s : sections_) {
      if (s.name == Fold(section)) return &s;
    }
    return nullptr;
  }

  std::vector<Section> sections_;
};

}  // namespace pwmigrate::testing_support
