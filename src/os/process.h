// What the operating system tells about the running process: its working
// folder, its executable, and the words for its error numbers.
#pragma once

#include <cstdint>
#include <string>

namespace pwmigrate::os {

// The character that joins a folder and a file name.
extern const char kPathSeparator;

// The current folder as the system reports it, of any length. Throws
// SystemError when the system cannot report one (for example, it was deleted).
std::string CurrentDirectory();

// The system's description of an error number (errno here, GetLastError on
// Windows); never empty.
std::string SystemErrorText(int code);

// The file name of the running executable, without its folder.
std::string ExecutableFileName();

// address relative to the executable's load address; 0 for nullptr.
std::uintptr_t OffsetInExecutable(const void* address);

}  // namespace pwmigrate::os
