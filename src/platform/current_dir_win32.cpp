#include <windows.h>

#include "platform/current_dir.h"
#include "platform/windows_error.h"

namespace pwmigrate {

const char kPathSeparator = '\\';

std::string CurrentDirectory() {
  // Asked with the size that the system reports, so no length cuts the path.
  DWORD size = ::GetCurrentDirectoryA(0, nullptr);
  for (;;) {
    if (size == 0) ThrowLastError("GetCurrentDirectoryA");
    std::string directory(size, '\0');
    const DWORD length = ::GetCurrentDirectoryA(size, directory.data());
    if (length == 0) ThrowLastError("GetCurrentDirectoryA");
    if (length < size) {
      directory.resize(length);
      return directory;
    }
    size = length;  // it grew in between: this is the size needed now
  }
}

}  // namespace pwmigrate
