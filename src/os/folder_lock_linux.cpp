#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

#include "errors.h"
#include "os/folder_lock.h"
#include "os/retry_linux.h"

namespace pwmigrate::os {

FolderLock::FolderLock(const std::string& folder) {
  const int fd =
      RetryInterrupted([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  // A folder that may be searched but not read gives no lock.
  if (fd < 0) return;
  if (RetryInterrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) {
    handle_ = fd;
    return;
  }
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) throw SystemError("lock", folder, error, Cause::kSecondRun);
  // Some network file systems give no locks: the run goes on without.
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : handle_(std::exchange(other.handle_, kNone)) {}

FolderLock::~FolderLock() {
  if (held()) ::close(static_cast<int>(handle_));
}

}  // namespace pwmigrate::os
