// ASCII case, the only case the tool folds: the product's profile reader
// matches names so (README rule 7), and the command line's requests are
// spelled so.
#pragma once

#include <algorithm>
#include <string_view>

namespace pwmigrate {

inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace pwmigrate
