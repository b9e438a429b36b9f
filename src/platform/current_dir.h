// The process's working directory, where the settings file is looked for.
#pragma once

#include <string>

namespace pwmigrate {

// The character that joins a directory and a file name.
extern const char kPathSeparator;

// The current directory as the system reports it, of any length. Throws
// EOSError when the system cannot report one (for example, it was deleted).
std::string CurrentDirectory();

}  // namespace pwmigrate
