#include <windows.h>

#include "os/process.h"
#include "os/win32_helpers.h"

namespace pwmigrate::os {

const char kPathSeparator = '\\';

std::string CurrentDirectory() {
  return TextOfSizedCall(
      [](char* buffer, DWORD size) { return ::GetCurrentDirectoryA(size, buffer); },
      "GetCurrentDirectoryA", ".");
}

std::string SystemErrorText(int code) {
  char buffer[512] = {};
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text.empty() ? "unknown error" : text;
}

std::string ExecutableFileName() {
  // GetModuleFileNameA cuts the name instead of telling the size it needs.
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "pwmigrate.exe";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(path.find_last_of("\\/") + 1);
}

std::uintptr_t OffsetInExecutable(const void* address) {
  if (address == nullptr) return 0;
  return reinterpret_cast<std::uintptr_t>(address) -
         reinterpret_cast<std::uintptr_t>(::GetModuleHandleA(nullptr));
}

}  // namespace pwmigrate::os
