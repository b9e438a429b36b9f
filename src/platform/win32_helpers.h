// Small helpers shared by the Windows platform files.
#pragma once

#include <windows.h>

#include <string>

#include "platform/exceptions.h"

namespace pwmigrate {

[[noreturn]] inline void ThrowLastError(const std::string& what_failed) {
  throw EOSError(static_cast<int>(::GetLastError()), what_failed);
}

// The text that call(buffer, size) puts into a buffer, for the many calls
// that return 0 on failure, the text's length when it fits, and otherwise
// the size they need: the buffer grows until it fits, so no length cuts it.
template <typename Call>
std::string TextOfSizedCall(Call call, const std::string& what_failed) {
  std::string text(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = call(text.data(), static_cast<DWORD>(text.size()));
    if (length == 0) ThrowLastError(what_failed);
    if (length < text.size()) {
      text.resize(length);
      return text;
    }
    text.resize(length);
  }
}

// Closes a handle when it goes out of scope.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() {
    if (valid()) ::CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace pwmigrate
