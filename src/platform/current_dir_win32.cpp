/*
 * Hands GetCurrentDirectoryA to TextOfSizedCall, which supplies the buffer and its size to the
 * call.
 */
#include <windows.h>

#include "platform/current_dir.h"
#include "platform/win32_helpers.h"

namespace pwmigrate {

const char kPathSeparator = '\\';

std::string CurrentDirectory() {
  return TextOfSizedCall(
      [](char* buffer, DWORD size) { return ::GetCurrentDirectoryA(size, buffer); },
      "GetCurrentDirectoryA");
}

}  // namespace pwmigrate
