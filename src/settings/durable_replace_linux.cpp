// The durable replace on Linux (contract and reasoning in durable_replace.h).
// Every system call is made here, directly, so that the tests' preloaded
// fault library (tests/support/fault_shim.cpp) can fail, interrupt or signal
// each one.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "os/interrupts.h"
#include "os/retry_linux.h"
#include "os/stat_linux.h"
#include "settings/durable_replace.h"

namespace pwmigrate {
namespace {

using os::RetryInterrupted;
using Attributes = std::vector<std::pair<std::string, std::string>>;

// What the new file must have of the file it replaces, and nothing more.
struct Original {
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  Attributes extended;  // every extended attribute the user may read, the ACL among them
};

// A descriptor, closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a late write error is seen. After EINTR the
  // descriptor is closed all the same on Linux.
  int Close() {
    const int result = ::close(std::exchange(fd_, -1));
    return result != 0 && errno == EINTR ? 0 : result;
  }

 private:
  int fd_;
};

Descriptor OpenFolder(const std::string& folder) {
  return Descriptor(
      RetryInterrupted([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
}

// A list of names, each ended by a NUL, as the listxattr calls give it, of
// any length.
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

std::vector<std::string> Split(const std::string& names) {
  std::vector<std::string> list;
  for (std::size_t pos = 0; pos < names.size(); pos = names.find('\0', pos) + 1) {
    list.emplace_back(names.c_str() + pos);
  }
  return list;
}

Attributes ExtendedAttributes(const std::string& path) {
  Attributes attributes;
  const std::string names = NameList(
      [&](char* list, std::size_t size) { return ::llistxattr(path.c_str(), list, size); }, path);
  for (const std::string& name : Split(names)) {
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

// Refuses a file or folder that is immutable or append-only: a rename over
// it or in it would fail after the new file was made.
void RefuseFrozen(int fd, const std::string& path) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
    throw SystemError("write", path, EPERM, Cause::kReadOnly);
  }
}

// The original's attributes, after every check that can refuse it; nullopt
// when there is no file yet.
std::optional<Original> Inspect(const std::string& target) {
  struct stat info {};
  if (RetryInterrupted([&] { return ::stat(target.c_str(), &info); }) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw SystemError("stat", target, errno);
  }
  if (!S_ISREG(info.st_mode)) {
    throw SystemError("write", target, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, Cause::kNotAFile);
  }
  // No write bit at all is the read-only attribute, which binds root too.
  if ((info.st_mode & 0222) == 0) throw SystemError("write", target, EACCES, Cause::kReadOnly);
  if (info.st_nlink > 1) throw SystemError("write", target, EMLINK, Cause::kHardLinks);
  // The rename needs only the folder's permission: ask the file's own.
  if (RetryInterrupted([&] { return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS); }) !=
      0) {
    throw SystemError("write", target, errno);
  }
  const Descriptor file(
      RetryInterrupted([&] { return ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }));
  if (file.get() >= 0) RefuseFrozen(file.get(), target);
  return Original{static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid,
                  ExtendedAttributes(target)};
}

void CheckFolder(const std::string& folder) {
  if (RetryInterrupted(
          [&] { return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS); }) != 0) {
    throw SystemError("write in", folder, errno);
  }
  const Descriptor dir = OpenFolder(folder);
  if (dir.get() >= 0) RefuseFrozen(dir.get(), folder);
}

// The new file, from its making to its move, or to its removal when it is
// discarded: made (without a name where it can be), conformed and written,
// named and closed, committed by the move. Each step requires the one before.
class NewFile {
 public:
  // hold is taken here when the file must have its name from the start.
  NewFile(const std::string& folder, std::optional<os::InterruptHold>& hold) : folder_(folder) {
    const int fd = RetryInterrupted(
        [&] { return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); });
    if (fd >= 0) {
      fd_ = Descriptor(fd);
      return;
    }
    // Older kernels and some file systems (network ones among them) cannot.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      throw SystemError("create in", folder, errno);
    }
    hold.emplace();
    Claim([&](const std::string& path) {
      const int named = RetryInterrupted([&] {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
      });
      if (named >= 0) fd_ = Descriptor(named);
      return named >= 0;
    });
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (state_ != State::kCommitted && !path_.empty()) {
      RetryInterrupted([&] { return ::unlink(path_.c_str()); });
    }
  }

  // Exactly the original's owner, group, extended attributes and mode, and
  // none of what it got from the folder; a new settings file is its owner's
  // alone. Before any content.
  void Conform(const std::optional<Original>& original) {
    Require(State::kMade);
    const Original wanted = original.value_or(Original{0600, ::geteuid(), ::getegid(), {}});
    struct stat info {};
    if (RetryInterrupted([&] { return ::fstat(fd_.get(), &info); }) != 0) Fail("fstat");
    // Never hand the credentials file to another owner: refuse instead.
    if ((info.st_uid != wanted.owner || info.st_gid != wanted.group) &&
        RetryInterrupted([&] { return ::fchown(fd_.get(), wanted.owner, wanted.group); }) != 0) {
      Fail("fchown");
    }
    const std::string names = NameList(
        [&](char* list, std::size_t size) { return ::flistxattr(fd_.get(), list, size); }, Name());
    for (const std::string& name : Split(names)) {
      const bool kept = std::any_of(wanted.extended.begin(), wanted.extended.end(),
                                    [&](const auto& attribute) { return attribute.first == name; });
      if (!kept && RetryInterrupted([&] { return ::fremovexattr(fd_.get(), name.c_str()); }) != 0 &&
          errno != ENODATA) {
        Fail("removexattr", name);
      }
    }
    // (No structured binding: clang 14 cannot capture one in a lambda.)
    for (const auto& attribute : wanted.extended) {
      const std::string& name = attribute.first;
      const std::string& value = attribute.second;
      if (RetryInterrupted([&] {
            return ::fsetxattr(fd_.get(), name.c_str(), value.data(), value.size(), 0);
          }) != 0) {
        Fail("setxattr", name);
      }
    }
    // Last, as a change of owner may clear set-id bits.
    if (RetryInterrupted([&] { return ::fchmod(fd_.get(), wanted.mode); }) != 0) Fail("fchmod");
  }

  os::FileIdentity WriteAndFlush(std::span<const std::string_view> pieces) {
    Require(State::kMade);
    for (std::string_view bytes : pieces) {
      while (!bytes.empty()) {
        const ssize_t written =
            RetryInterrupted([&] { return ::write(fd_.get(), bytes.data(), bytes.size()); });
        if (written < 0) Fail("write");
        bytes.remove_prefix(static_cast<std::size_t>(written));
      }
    }
    if (RetryInterrupted([&] { return ::fsync(fd_.get()); }) != 0) Fail("fsync");
    struct stat info {};
    if (RetryInterrupted([&] { return ::fstat(fd_.get(), &info); }) != 0) Fail("fstat");
    state_ = State::kWritten;
    return os::IdentityOf(info);
  }

  // Gives a file without a name its name, taking the hold first, and closes
  // it, so that a late write error comes before the move.
  void Name(std::optional<os::InterruptHold>& hold) {
    Require(State::kWritten);
    if (path_.empty()) {
      hold.emplace();
      // Through /proc, which needs no privilege, unlike linkat's AT_EMPTY_PATH.
      const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
      Claim([&](const std::string& path) {
        int linked = RetryInterrupted([&] {
          return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
        });
        // Without /proc (a bare chroot), the call that needs the privilege.
        if (linked != 0 && errno == ENOENT) {
          linked = RetryInterrupted(
              [&] { return ::linkat(fd_.get(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH); });
        }
        return linked == 0;
      });
    }
    if (fd_.Close() != 0) Fail("close");
    state_ = State::kNamed;
  }

  void MoveOver(const std::string& target) {
    Require(State::kNamed);
    if (RetryInterrupted([&] { return ::rename(path_.c_str(), target.c_str()); }) != 0) {
      Fail("rename");
    }
    state_ = State::kCommitted;
  }

 private:
  enum class State { kMade, kWritten, kNamed, kCommitted };

  void Require(State state) const {
    if (state_ != state) throw std::logic_error("a step of the replace out of its order");
  }

  // The file's name, or the folder it is made in while it has none.
  std::string Name() const { return path_.empty() ? folder_ : path_; }
  // Throws the error of the call that just failed; detail adds to the
  // operation's name without touching errno before it is read.
  [[noreturn]] void Fail(const char* operation, const std::string& detail = {}) const {
    const int error = errno;
    throw SystemError(detail.empty() ? operation : operation + (" " + detail), Name(), error);
  }

  // Calls make(path) with fresh temporary names until one was free (make
  // returns false with EEXIST when it was taken). The name is registered
  // before each attempt, as a failed attempt may have made the file all the
  // same (a lost reply on a network file system).
  template <typename Make>
  void Claim(Make make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = NewTemporaryPath(folder_);
      if (make(path_)) return;
      const int error = errno;
      const std::string tried = std::exchange(path_, {});
      if (error != EEXIST) {
        RetryInterrupted([&] { return ::unlink(tried.c_str()); });
        throw SystemError("create", tried, error);
      }
    }
    throw SystemError("create", folder_ + "/.pwmigrate-*.tmp", EEXIST);
  }

  std::string folder_;
  Descriptor fd_;
  std::string path_;  // its name; empty while it has none
  State state_ = State::kMade;
};

}  // namespace

void CheckReplaceable(const std::string& path) {
  const std::string target = os::ResolveLinks(path);
  Inspect(target);
  CheckFolder(os::FolderOf(target));
}

ReplaceOutcome ReplaceDurably(const std::string& path, std::span<const std::string_view> pieces) {
  const std::string target = os::ResolveLinks(path);
  const std::optional<Original> original = Inspect(target);
  const std::string folder = os::FolderOf(target);
  CheckFolder(folder);
  ReplaceOutcome outcome;
  {
    // Before the file, so that it is still held while the file is removed.
    std::optional<os::InterruptHold> hold;
    NewFile file(folder, hold);
    file.Conform(original);
    outcome.identity = file.WriteAndFlush(pieces);
    file.Name(hold);
    file.MoveOver(target);
  }
  const Descriptor dir = OpenFolder(folder);
  // Some file systems cannot flush a folder; a rename there is as durable as it gets.
  if (dir.get() < 0) {
    outcome.unflushed.emplace("open", folder, errno);
  } else if (RetryInterrupted([&] { return ::fsync(dir.get()); }) != 0 && errno != EINVAL &&
             errno != ENOTSUP) {
    outcome.unflushed.emplace("fsync", folder, errno);
  }
  return outcome;
}

void RemoveLeftovers(const std::string& folder) noexcept {
  const int fd =
      RetryInterrupted([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return;
  // Takes the descriptor over: closedir closes it.
  DIR* const entries = ::fdopendir(fd);
  if (entries == nullptr) {
    ::close(fd);
    return;
  }
  try {
    // Collected first: a folder that changes while it is read may skip entries.
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(entries)) {
      struct stat info {};
      if (IsTemporaryName(entry->d_name) &&
          ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
        leftovers.emplace_back(entry->d_name);
      }
    }
    for (const std::string& name : leftovers) {
      RetryInterrupted([&] { return ::unlinkat(fd, name.c_str(), 0); });
    }
  } catch (const std::bad_alloc&) {
    // What could not be listed stays for a later run.
  }
  ::closedir(entries);
}

}  // namespace pwmigrate
