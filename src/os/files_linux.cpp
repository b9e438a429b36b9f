#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "errors.h"
#include "os/files.h"

namespace pwmigrate::os {
namespace {

// Calls f until the system stops answering "interrupted".
template <typename Call>
auto Retry(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

int NotRegularError(const struct stat& info) { return S_ISDIR(info.st_mode) ? EISDIR : EINVAL; }

bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(Fd(handle_));
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  if (handle_ >= 0) ::close(Fd(handle_));
}

FileIdentity File::Identity() const {
  struct stat info {};
  if (Retry([&] { return ::fstat(Fd(handle_), &info); }) != 0) {
    throw SystemError("fstat", path_, errno);
  }
  return IdentityOf(info);
}

std::string File::ReadAll() {
  std::string bytes(4096, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(used * 2);
    const ssize_t got =
        Retry([&] { return ::read(Fd(handle_), bytes.data() + used, bytes.size() - used); });
    if (got < 0) throw SystemError("read", path_, errno);
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  return bytes;
}

void File::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = Retry([&] { return ::write(Fd(handle_), bytes.data(), bytes.size()); });
    if (written < 0) throw SystemError("write", path_, errno);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void File::Flush() {
  if (Retry([&] { return ::fsync(Fd(handle_)); }) != 0) throw SystemError("fsync", path_, errno);
}

void File::GiveAttributes(const FileAttributes& attributes) {
  const int fd = Fd(handle_);
  struct stat info {};
  if (Retry([&] { return ::fstat(fd, &info); }) != 0) throw SystemError("fstat", path_, errno);
  // Never hand the credentials file to another owner: refuse instead.
  if ((info.st_uid != attributes.owner || info.st_gid != attributes.group) &&
      Retry([&] {
        return ::fchown(fd, static_cast<uid_t>(attributes.owner),
                        static_cast<gid_t>(attributes.group));
      }) != 0) {
    throw SystemError("fchown", path_, errno);
  }
  if (Retry([&] { return ::fchmod(fd, attributes.mode); }) != 0) {
    throw SystemError("fchmod", path_, errno);
  }
}

void File::Close() {
  const int fd = Fd(std::exchange(handle_, -1));
  // After EINTR the descriptor is closed all the same on Linux.
  if (::close(fd) != 0 && errno != EINTR) throw SystemError("close", path_, errno);
}

std::optional<File> OpenForReading(const std::string& path) {
  // Non-blocking, so that a FIFO in the file's place cannot hang the open.
  const int fd =
      Retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) {
    if (IsMissing(errno)) return std::nullopt;
    throw SystemError("open", path, errno);
  }
  File file(fd, path);
  struct stat info {};
  if (Retry([&] { return ::fstat(fd, &info); }) != 0) throw SystemError("fstat", path, errno);
  if (!S_ISREG(info.st_mode)) throw SystemError("read", path, NotRegularError(info));
  return file;
}

std::optional<FileIdentity> IdentifyPath(const std::string& path) {
  struct stat info {};
  if (Retry([&] { return ::stat(path.c_str(), &info); }) == 0) return IdentityOf(info);
  if (IsMissing(errno)) return std::nullopt;
  throw SystemError("stat", path, errno);
}

std::string ResolveLinks(const std::string& path) {
  struct stat info {};
  if (Retry([&] { return ::lstat(path.c_str(), &info); }) != 0) {
    if (errno == ENOENT) return path;
    throw SystemError("lstat", path, errno);
  }
  if (!S_ISLNK(info.st_mode)) return path;
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
  if (!real) throw SystemError("realpath", path, errno);
  return real.get();
}

std::optional<FileAttributes> AttributesForReplace(const std::string& path) {
  struct stat info {};
  if (Retry([&] { return ::stat(path.c_str(), &info); }) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw SystemError("stat", path, errno);
  }
  if (!S_ISREG(info.st_mode)) throw SystemError("write", path, NotRegularError(info));
  // No write bit at all is the read-only attribute, which binds root too.
  if ((info.st_mode & 0222) == 0) throw SystemError("write", path, EACCES);
  // The rename needs only the folder's permission: ask the file's own.
  if (Retry([&] { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS); }) != 0) {
    throw SystemError("write", path, errno);
  }
  return FileAttributes{info.st_mode & 07777, info.st_uid, info.st_gid};
}

std::optional<File> CreateExclusive(const std::string& path) {
  const int fd = Retry([&] {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  });
  if (fd >= 0) return File(fd, path);
  if (errno == EEXIST) return std::nullopt;
  throw SystemError("create", path, errno);
}

void MoveOver(const std::string& from, const std::string& to, bool) {
  if (Retry([&] { return ::rename(from.c_str(), to.c_str()); }) != 0) {
    throw SystemError("rename", from, errno);
  }
}

void FlushFolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const int fd = Retry([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) throw SystemError("open", folder, errno);
  File dir(fd, folder);
  // Some file systems cannot flush a folder; a rename there is as durable as it gets.
  if (Retry([&] { return ::fsync(fd); }) != 0 && errno != EINVAL && errno != ENOTSUP) {
    throw SystemError("fsync", folder, errno);
  }
}

void RemoveFile(const std::string& path) noexcept { ::unlink(path.c_str()); }

}  // namespace pwmigrate::os
