// Shell commands that Linux tests set files up and look at them with
// (setfacl, getfacl, chown): whether one succeeded and what one printed.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace pwmigrate::testing_support {

inline bool IsRoot() { return ::geteuid() == 0; }

// Whether the command succeeded; what it prints is dropped.
inline bool CommandSucceeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// What the command printed on standard output; nullopt when it could not
// be started.
inline std::optional<std::string> CommandOutput(const std::string& command) {
  const std::unique_ptr<FILE, decltype(&::pclose)> pipe(
      ::popen((command + " 2>/dev/null").c_str(), "r"), &::pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
  return out;
}

}  // namespace pwmigrate::testing_support
