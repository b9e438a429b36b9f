// Paths as text: a folder and the name of a file in it. Inside the tool a
// path is UTF-8 text with the system's separator.
#pragma once

#include <string>

#include "os/process.h"

namespace pwmigrate::os {

// The folder that holds the file at path: the text before its last
// separator, or the root itself ("/", "C:\"); "." when there is none.
inline std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of(kPathSeparator);
  if (separator == std::string::npos) return ".";
  std::string folder = path.substr(0, separator);
  // A root stays a root: "/" rather than "", and a drive's root rather than "C:".
  if (folder.find_first_not_of(kPathSeparator) == std::string::npos) return {kPathSeparator};
  if (folder.ends_with(':')) folder += kPathSeparator;
  return folder;
}

// The name of the file at path, without its folder.
inline std::string NameOf(const std::string& path) {
  const std::size_t separator = path.find_last_of(kPathSeparator);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// name in folder, with one separator between them, also after a root.
inline std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.ends_with(kPathSeparator) ? folder + name : folder + kPathSeparator + name;
}

}  // namespace pwmigrate::os
