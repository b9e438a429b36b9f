// Small helpers shared by the Windows twins.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "errors.h"

namespace pwmigrate::os {

[[noreturn]] inline void ThrowLastError(std::string operation, std::string path) {
  throw SystemError(std::move(operation), std::move(path), static_cast<int>(::GetLastError()));
}

// The text that call(buffer, size) puts into a buffer, for the many calls
// that return 0 on failure, the text's length when it fits, and otherwise
// the size they need: the buffer grows until it fits, so no length cuts it.
template <typename Call>
std::string TextOfSizedCall(Call call, const std::string& operation, const std::string& path) {
  std::string text(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = call(text.data(), static_cast<DWORD>(text.size()));
    if (length == 0) ThrowLastError(operation, path);
    if (length < text.size()) {
      text.resize(length);
      return text;
    }
    text.resize(length);
  }
}

}  // namespace pwmigrate::os
