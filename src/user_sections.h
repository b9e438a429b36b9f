// The names of the settings file that the run reads and writes: the section
// that lists the users, each user's own section, and its password's key.
#pragma once

#include <string>
#include <string_view>

namespace pwmigrate {

inline constexpr std::string_view kUsersSection = "users";
inline constexpr std::string_view kPasswordKey = "password";

// "user-" and the name, byte for byte as the list has it.
inline std::string UserSection(std::string_view name) {
  std::string section = "user-";
  section += name;
  return section;
}

}  // namespace pwmigrate
