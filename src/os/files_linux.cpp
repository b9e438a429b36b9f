/*
 * Opens, identifies and reads files through POSIX calls, throwing SystemError with the path when
 * one fails. OpenForReading hands its descriptor to a File, whose Identity and ReadAll stay with
 * that open file even if another takes its name; IdentifyPath looks the name up anew, so comparing
 * the two identities shows a replacement.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "os/files.h"
#include "os/retry_linux.h"
#include "os/stat_linux.h"

namespace pwmigrate::os {
namespace {

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

bool IsLink(const std::string& path) {
  struct stat info {};
  return RetryInterrupted([&] { return ::lstat(path.c_str(), &info); }) == 0 &&
         S_ISLNK(info.st_mode);
}

}  // namespace

// The source is left with -1, so its destructor does not close the descriptor a second time.
File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

File::~File() {
  if (handle_ >= 0) ::close(Fd(handle_));
}

FileIdentity File::Identity() const {
  struct stat info {};
  if (RetryInterrupted([&] { return ::fstat(Fd(handle_), &info); }) != 0) {
    throw SystemError("fstat", path_, errno);
  }
  return IdentityOf(info);
}

std::string File::ReadAll() {
  std::string bytes(4096, '\0');
  std::size_t used = 0;
  for (;;) {
    // A full buffer must grow first: read with a count of 0 returns 0, which would pass for the
    // end. A 4096-byte file fills the buffer, grows it to 8192, reads 0 and is cut back to 4096.
    if (used == bytes.size()) bytes.resize(used * 2);
    const ssize_t got =
        RetryBusy([&] { return ::read(Fd(handle_), bytes.data() + used, bytes.size() - used); });
    if (got < 0) throw SystemError("read", path_, errno);
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  return bytes;
}

std::optional<File> OpenForReading(const std::string& path) {
  // Non-blocking, so that a FIFO in the file's place cannot hang the open.
  const int fd =
      RetryBusy([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) {
    // Saved because the lstat in IsLink can overwrite errno.
    const int error = errno;
    if (!IsMissing(error)) throw SystemError("open", path, error);
    // open follows links and lstat does not, so a link found here has a missing target.
    if (IsLink(path)) throw SystemError("open", path, error, Cause::kDanglingLink);
    return std::nullopt;
  }
  // Owns fd from here on, so the throws below close it too.
  File file(fd, path);
  struct stat info {};
  if (RetryInterrupted([&] { return ::fstat(fd, &info); }) != 0) {
    throw SystemError("fstat", path, errno);
  }
  if (!S_ISREG(info.st_mode)) {
    throw SystemError("read", path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, Cause::kNotAFile);
  }
  return file;
}

std::optional<FileIdentity> IdentifyPath(const std::string& path) {
  struct stat info {};
  if (RetryInterrupted([&] { return ::stat(path.c_str(), &info); }) == 0) {
    return IdentityOf(info);
  }
  if (IsMissing(errno)) return std::nullopt;
  throw SystemError("stat", path, errno);
}

std::string ResolveLinks(const std::string& path) {
  if (!IsLink(path)) return path;
  // Repeats only after EINTR.
  for (;;) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (real) return real.get();
    if (errno == ENOENT) throw SystemError("realpath", path, errno, Cause::kDanglingLink);
    if (errno != EINTR) throw SystemError("realpath", path, errno);
  }
}

std::optional<std::string> VirtualStoreCopy(const std::string&) { return std::nullopt; }

}  // namespace pwmigrate::os
