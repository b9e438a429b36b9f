#include <windows.h>

#include <utility>

#include "errors.h"
#include "os/folder_lock.h"
#include "os/retry_win32.h"
#include "os/win32_helpers.h"

namespace pwmigrate::os {

FolderLock::FolderLock(const std::string& folder) {
  // A lock file that nobody else may open, gone when the process ends.
  const std::wstring path = ExtendedPath(folder + "\\.pwmigrate.lock");
  HANDLE handle = INVALID_HANDLE_VALUE;
  const auto open = [&] {
    handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return true;
    const DWORD error = ::GetLastError();
    // A second run holds it: that is the answer, not something to wait out.
    if (error == ERROR_SHARING_VIOLATION) {
      throw SystemError("lock", folder, static_cast<int>(error), Cause::kSecondRun);
    }
    // "Access denied" is waited out while the lock file is there (the last
    // run's, being deleted as that run ends); without it, the folder takes no
    // new file.
    const bool last_run_ending = error == ERROR_ACCESS_DENIED &&
                                 ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    ::SetLastError(error == ERROR_ACCESS_DENIED && !last_run_ending ? ERROR_CANNOT_MAKE : error);
    return false;
  };
  // A folder where no file can be made gives no lock: the run goes on without.
  if (RetryTransient(open)) handle_ = reinterpret_cast<std::intptr_t>(handle);
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : handle_(std::exchange(other.handle_, kNone)) {}

FolderLock::~FolderLock() {
  if (held()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace pwmigrate::os
