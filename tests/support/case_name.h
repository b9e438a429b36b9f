// Readable names for parameterized test cases.
#pragma once

#include <string>
#include <string_view>

namespace pwmigrate::testing_support {

// text as a test name: letters and digits kept, every other run of bytes one
// underscore.
inline std::string CaseName(std::string_view text) {
  std::string name;
  for (const char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (name.ends_with('_')) name.pop_back();
  return name.empty() ? "_" : name;
}

// The name generator for a TestWithParam whose cases have a field `name`.
struct NameField {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return CaseName(info.param.name);
  }
};

}  // namespace pwmigrate::testing_support
