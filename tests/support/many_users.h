// A settings file of many users, and a test of what a run may leave of it:
// the first k users migrated and the rest not, for some k, and nothing else.
#pragma once

#include <optional>
#include <string>

namespace pwmigrate::testing_support {

// n users "u0" ... with the passwords "pw<i>xy"; the first k cut to "pw<i>".
inline std::string ManyUsers(int n, int k = 0) {
  std::string text = "[users]\r\n";
  for (int i = 0; i < n; ++i) text += "u" + std::to_string(i) + "=1\r\n";
  for (int i = 0; i < n; ++i) {
    text += "[user-u" + std::to_string(i) + "]\r\nname=User " + std::to_string(i) +
            "\r\npassword=pw" + std::to_string(i) + (i < k ? "" : "xy") + "\r\n";
  }
  return text;
}

// k when text is ManyUsers(n, k); nullopt for anything else (a torn file,
// users migrated out of order or twice).
inline std::optional<int> MigratedUsers(const std::string& text, int n) {
  int k = 0;
  while (k < n && text.find("password=pw" + std::to_string(k) + "\r\n") != std::string::npos) ++k;
  if (text == ManyUsers(n, k)) return k;
  return std::nullopt;
}

}  // namespace pwmigrate::testing_support
