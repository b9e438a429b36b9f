// One run of the tool per folder at a time.
#pragma once

#include <cstdint>
#include <string>

namespace pwmigrate::os {

// A lock on a folder against every other process that locks it the same way
// (only this tool does): held from construction until the object goes, and
// dropped by the system when the process ends however it ends, so that no
// stale lock can block a later run. Here an advisory lock (flock) on the
// folder itself; on Windows a file ".pwmigrate.lock" in it, opened without
// sharing and deleted when it is closed.
class FolderLock {
 public:
  // Throws SystemError (Cause::kSecondRun) when another process holds the
  // lock. Where the file system gives no such lock (some network shares, a
  // folder the user may not read or create files in), the object holds none.
  explicit FolderLock(const std::string& folder);
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // False when the file system gave no lock.
  bool held() const { return handle_ != kNone; }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

}  // namespace pwmigrate::os
