// Small helpers shared by the Windows platform files.
#pragma once

#include <windows.h>

#include <string>

#include "platform/exceptions.h"

namespace pwmigrate {

[[noreturn]] inline void ThrowLastError(const std::string& what_failed) {
  throw EOSError(static_cast<int>(::GetLastError()), what_failed);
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
