#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "errors.h"
#include "os/files.h"
#include "os/retry_linux.h"

namespace pwmigrate::os {
namespace {

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

int NotRegularError(const struct stat& info) { return S_ISDIR(info.st_mode) ? EISDIR : EINVAL; }

bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

// A list of names, each ended by a NUL, as listxattr gives it, of any length.
template <typename List>
std::string NameList(List list, const std::string& path) {
  for (;;) {
    const ssize_t size = RetryInterrupted([&] { return list(nullptr, 0); });
    if (size < 0) {
      // A file system without extended attributes has none to keep.
      if (errno == ENOTSUP) return {};
      throw SystemError("listxattr", path, errno);
    }
    if (size == 0) return {};
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t got = RetryInterrupted([&] { return list(names.data(), names.size()); });
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) throw SystemError("listxattr", path, errno);
  }
}

// Every extended attribute of the file at path that the running user may
// read, the POSIX ACL among them.
std::vector<std::pair<std::string, std::string>> ExtendedAttributes(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> attributes;
  const std::string names = NameList(
      [&](char* list, std::size_t size) { return ::llistxattr(path.c_str(), list, size); }, path);
  for (std::size_t pos = 0; pos < names.size(); pos = names.find('\0', pos) + 1) {
    const std::string name = names.c_str() + pos;
    for (;;) {
      const ssize_t size =
          RetryInterrupted([&] { return ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0); });
      if (size < 0) {
        // Gone meanwhile, or not for this user to read.
        if (errno == ENODATA || errno == EPERM || errno == EACCES) break;
        throw SystemError("getxattr " + name, path, errno);
      }
      std::string value(static_cast<std::size_t>(size), '\0');
      const ssize_t got = RetryInterrupted(
          [&] { return ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size()); });
      if (got >= 0) {
        value.resize(static_cast<std::size_t>(got));
        attributes.emplace_back(name, std::move(value));
        break;
      }
      if (errno != ERANGE) throw SystemError("getxattr " + name, path, errno);
    }
  }
  return attributes;
}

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
  if (RetryInterrupted([&] { return ::fstat(Fd(handle_), &info); }) != 0) {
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
        RetryBusy([&] { return ::read(Fd(handle_), bytes.data() + used, bytes.size() - used); });
    if (got < 0) throw SystemError("read", path_, errno);
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  return bytes;
}

void File::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written =
        RetryInterrupted([&] { return ::write(Fd(handle_), bytes.data(), bytes.size()); });
    if (written < 0) throw SystemError("write", path_, errno);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void File::Flush() {
  if (RetryInterrupted([&] { return ::fsync(Fd(handle_)); }) != 0) {
    throw SystemError("fsync", path_, errno);
  }
}

void File::GiveAttributes(const FileAttributes& attributes) {
  const int fd = Fd(handle_);
  struct stat info {};
  if (RetryInterrupted([&] { return ::fstat(fd, &info); }) != 0) {
    throw SystemError("fstat", path_, errno);
  }
  // Never hand the credentials file to another owner: refuse instead.
  if ((info.st_uid != attributes.owner || info.st_gid != attributes.group) &&
      RetryInterrupted([&] {
        return ::fchown(fd, static_cast<uid_t>(attributes.owner),
                        static_cast<gid_t>(attributes.group));
      }) != 0) {
    throw SystemError("fchown", path_, errno);
  }
  // (No structured binding: clang 14 cannot capture one in a lambda.)
  for (const auto& attribute : attributes.extended) {
    const std::string& name = attribute.first;
    const std::string& value = attribute.second;
    if (RetryInterrupted(
            [&] { return ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0); }) != 0) {
      throw SystemError("setxattr " + name, path_, errno);
    }
  }
  // Last, as a change of owner may clear set-id bits.
  if (RetryInterrupted([&] { return ::fchmod(fd, attributes.mode); }) != 0) {
    throw SystemError("fchmod", path_, errno);
  }
}

bool File::GiveName(const std::string& path) {
  // Through /proc, which needs no privilege, unlike linkat's AT_EMPTY_PATH.
  const std::string self = "/proc/self/fd/" + std::to_string(handle_);
  int linked = RetryInterrupted(
      [&] { return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW); });
  // Without /proc (a bare chroot), the call that needs the privilege.
  if (linked != 0 && errno == ENOENT) {
    linked = RetryInterrupted(
        [&] { return ::linkat(Fd(handle_), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH); });
  }
  if (linked != 0) {
    if (errno == EEXIST) return false;
    throw SystemError("linkat", path, errno);
  }
  path_ = path;
  return true;
}

void File::Close() {
  const int fd = Fd(std::exchange(handle_, -1));
  // After EINTR the descriptor is closed all the same on Linux.
  if (::close(fd) != 0 && errno != EINTR) throw SystemError("close", path_, errno);
}

std::optional<File> OpenForReading(const std::string& path) {
  // Non-blocking, so that a FIFO in the file's place cannot hang the open.
  const int fd =
      RetryBusy([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) {
    if (IsMissing(errno)) return std::nullopt;
    throw SystemError("open", path, errno);
  }
  File file(fd, path);
  struct stat info {};
  if (RetryInterrupted([&] { return ::fstat(fd, &info); }) != 0) {
    throw SystemError("fstat", path, errno);
  }
  if (!S_ISREG(info.st_mode)) throw SystemError("read", path, NotRegularError(info));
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
  struct stat info {};
  if (RetryInterrupted([&] { return ::lstat(path.c_str(), &info); }) != 0) {
    if (errno == ENOENT) return path;
    throw SystemError("lstat", path, errno);
  }
  if (!S_ISLNK(info.st_mode)) return path;
  for (;;) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (real) return real.get();
    if (errno != EINTR) throw SystemError("realpath", path, errno);
  }
}

std::optional<FileAttributes> AttributesForReplace(const std::string& path) {
  struct stat info {};
  if (RetryInterrupted([&] { return ::stat(path.c_str(), &info); }) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw SystemError("stat", path, errno);
  }
  if (!S_ISREG(info.st_mode)) throw SystemError("write", path, NotRegularError(info));
  // No write bit at all is the read-only attribute, which binds root too.
  if ((info.st_mode & 0222) == 0) throw SystemError("write", path, EACCES);
  // The rename needs only the folder's permission: ask the file's own.
  if (RetryInterrupted([&] { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS); }) !=
      0) {
    throw SystemError("write", path, errno);
  }
  return FileAttributes{info.st_mode & 07777, info.st_uid, info.st_gid, ExtendedAttributes(path)};
}

std::optional<File> CreateExclusive(const std::string& path) {
  const int fd = RetryInterrupted([&] {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  });
  if (fd >= 0) return File(fd, path);
  if (errno == EEXIST) return std::nullopt;
  throw SystemError("create", path, errno);
}

std::optional<File> CreateUnnamed(const std::string& folder) {
  const int fd = RetryInterrupted(
      [&] { return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); });
  if (fd >= 0) return File(fd, folder);
  // Older kernels and some file systems (network ones among them) cannot.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
  throw SystemError("create in", folder, errno);
}

void MoveOver(const std::string& from, const std::string& to, bool) {
  if (RetryInterrupted([&] { return ::rename(from.c_str(), to.c_str()); }) != 0) {
    throw SystemError("rename", from, errno);
  }
}

void FlushFolder(const std::string& folder) {
  const int fd =
      RetryInterrupted([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) throw SystemError("open", folder, errno);
  const File dir(fd, folder);
  // Some file systems cannot flush a folder; a rename there is as durable as it gets.
  if (RetryInterrupted([&] { return ::fsync(fd); }) != 0 && errno != EINVAL && errno != ENOTSUP) {
    throw SystemError("fsync", folder, errno);
  }
}

void RemoveFile(const std::string& path) noexcept { ::unlink(path.c_str()); }

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

// Blocked, a signal waits in the kernel: no handler and no state of ours is
// needed, and unblocking delivers it with its usual action.
InterruptDeferral::InterruptDeferral() {
  sigset_t block, before;
  ::sigemptyset(&block);
  for (const int signal : kInterrupts) ::sigaddset(&block, signal);
  ::pthread_sigmask(SIG_BLOCK, &block, &before);
  for (unsigned i = 0; i < std::size(kInterrupts); ++i) {
    if (::sigismember(&before, kInterrupts[i]) == 0) held_ |= 1u << i;
  }
}

InterruptDeferral::~InterruptDeferral() {
  sigset_t release;
  ::sigemptyset(&release);
  for (unsigned i = 0; i < std::size(kInterrupts); ++i) {
    if (held_ & (1u << i)) ::sigaddset(&release, kInterrupts[i]);
  }
  ::pthread_sigmask(SIG_UNBLOCK, &release, nullptr);
}

std::optional<File> LockFolder(const std::string& folder) {
  const int fd =
      RetryInterrupted([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  // A folder that may be searched but not read gives no lock either.
  if (fd < 0) return std::nullopt;
  File lock(fd, folder);
  if (RetryInterrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) return lock;
  if (errno == EWOULDBLOCK) throw SystemError("lock", folder, errno);
  // Some network file systems give no locks: the run goes on without.
  return std::nullopt;
}

}  // namespace pwmigrate::os
