// Linux system calls as the Linux twins make them: a descriptor that closes
// itself, calls made again when a signal interrupted them, a file's identity
// from its status, and the errors they raise.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "os/file_identity.h"
#include "os/linux_calls.h"
#include "os/process.h"
#include "os/system_error.h"

namespace pwmigrate::os {

// Calls call() until the system stops answering "interrupted" (EINTR).
template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// A descriptor, closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over to the caller, who closes it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  void Reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  int fd_;
};

inline FileIdentity IdentityOf(const struct stat& info) {
  return {.device = static_cast<std::uint64_t>(info.st_dev),
          .file = static_cast<std::uint64_t>(info.st_ino),
          .size = static_cast<std::uint64_t>(info.st_size),
          .modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                      info.st_mtim.tv_nsec};
}

// The error of the call that just failed, errno read before anything else.
[[noreturn]] inline void ThrowErrno(const std::string& operation, const std::string& path,
                                    Access access) {
  const int error = errno;
  throw SystemErrorOf(operation, path, error, access);
}

// The status of what is open at fd, which path names.
inline struct stat Status(LinuxCalls& calls, int fd, const std::string& path) {
  struct stat info {};
  if (RetryInterrupted([&] { return calls.Stat(fd, &info); }) != 0) {
    ThrowErrno("fstat", path, Access::kRead);
  }
  return info;
}

}  // namespace pwmigrate::os
