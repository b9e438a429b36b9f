// os::Target on Linux: the settings file resolved once, its folder held as a
// descriptor, the lock on it (flock), and every read through it. Every system
// call is made here or in replace_steps_linux.cpp, directly, so that the
// tests' preloaded fault library (tests/support/fault_shim.cpp) can fail,
// interrupt, signal or hook each one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "os/paths.h"
#include "os/retry.h"
#include "os/target_linux.h"

namespace pwmigrate::os {
namespace {

bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

[[noreturn]] void Changed(const std::string& path) {
  throw SystemError("resolve", path, 0, Cause::kChangedDuringRun);
}

// Where the link at path leads, every link on the way followed.
std::string RealPath(const std::string& path) {
  for (;;) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (real) return real.get();
    if (errno == ENOENT) throw SystemError("realpath", path, errno, Cause::kDanglingLink);
    if (errno != EINTR) ThrowErrno("realpath", path, Access::kRead);
  }
}

// A link is followed only where whoever could have placed it could change
// the file it leads to anyway: the link is the running user's or root's, or
// its owner owns the file and that file's folder. Otherwise a user who may
// write the folder with the link could make the run change another user's
// file (a root-only file, when root runs the tool).
void TrustLink(const std::string& path, const struct stat& link, const struct stat& file,
               const std::string& file_path, int dir) {
  const uid_t runner = ::geteuid();
  if (link.st_uid == runner || link.st_uid == 0) return;
  struct stat folder {};
  if (RetryInterrupted([&] { return ::fstat(dir, &folder); }) != 0) {
    ThrowErrno("fstat", FolderOf(file_path), Access::kRead);
  }
  if (file.st_uid == link.st_uid && folder.st_uid == link.st_uid) return;
  throw SystemError("follow", path, EPERM, Cause::kUntrustedLink, file_path);
}

void Lock(Target::State& state, const Target::Place& place) {
  if (!state.dir.valid()) return;
  if (RetryInterrupted([&] { return ::flock(state.dir.get(), LOCK_EX | LOCK_NB); }) == 0) {
    state.locked = true;
    return;
  }
  if (errno == EWOULDBLOCK) {
    throw SystemError("lock", place.folder, EWOULDBLOCK, Cause::kSecondRun);
  }
  // Some network file systems give no locks (ENOLCK): the run goes on
  // without, and the check before each write still sees another run's change.
}

}  // namespace

Target::Target(const std::string& path)
    : place_(Place::Of(path)), state_(std::make_unique<State>()) {
  State& state = *state_;
  Place& place = place_;
  struct stat link {};
  if (RetryInterrupted([&] { return ::lstat(path.c_str(), &link); }) != 0) {
    if (!IsMissing(errno)) ThrowErrno("open", path, Access::kRead);
    // No file, so nothing will be written: the folder is held for the lock
    // only, where it can be.
    state.dir = Descriptor(RetryInterrupted(
        [&] { return ::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    Lock(state, place);
    return;
  }
  const bool is_link = S_ISLNK(link.st_mode);
  if (is_link) {
    place.file = RealPath(path);
    place.folder = FolderOf(place.file);
    place.name = NameOf(place.file);
  }
  // Read access, which the folder's flush and the lock need: a folder that
  // cannot be held so is refused before anything is read.
  state.dir = Descriptor(RetryInterrupted([&] {
    return ::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }));
  if (!state.dir.valid()) {
    if (errno == ELOOP || IsMissing(errno)) Changed(path);
    ThrowErrno("open", place.folder, Access::kRead);
  }
  struct stat file {};
  if (RetryInterrupted([&] {
        return ::fstatat(state.dir.get(), place.name.c_str(), &file, AT_SYMLINK_NOFOLLOW);
      }) != 0) {
    if (!IsMissing(errno) || is_link) Changed(path);
    // Gone meanwhile: no file.
    Lock(state, place);
    return;
  }
  // The path leads to this very file, through the very link looked at.
  struct stat through {
  }, again{};
  if (S_ISLNK(file.st_mode) ||
      RetryInterrupted([&] { return ::stat(path.c_str(), &through); }) != 0 ||
      through.st_dev != file.st_dev || through.st_ino != file.st_ino ||
      RetryInterrupted([&] { return ::lstat(path.c_str(), &again); }) != 0 ||
      again.st_dev != link.st_dev || again.st_ino != link.st_ino) {
    Changed(path);
  }
  if (is_link) TrustLink(path, link, file, place.file, state.dir.get());
  state.exists = true;
  state.device = file.st_dev;
  state.inode = file.st_ino;
  Lock(state, place);
}

Target::~Target() = default;

bool Target::locked() const { return state_->locked; }

std::optional<FileContent> Target::ReadName(const std::string& name, bool beside,
                                            Patience& patience) {
  const State& state = *state_;
  const Place& place = place_;
  if (!state.dir.valid() || (!beside && !state.exists)) return std::nullopt;
  const std::string path = JoinPath(place.folder, name);
  // Non-blocking, so that a FIFO in the file's place cannot hang the open; a
  // lease is waited out.
  const Descriptor fd(WithPatience(patience, [&] {
    const int opened = RetryInterrupted([&] {
      return ::openat(state.dir.get(), name.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (opened < 0 && !IsMissing(errno)) {
      if (errno == ELOOP) {
        if (!beside) Changed(place.path);
        throw SystemError("open", path, ELOOP, Cause::kNotAFile);
      }
      ThrowErrno("open", path, Access::kRead);
    }
    return opened;
  }));
  if (!fd.valid()) {
    if (!beside) Changed(place.path);
    return std::nullopt;
  }
  const auto status = [&] {
    struct stat info {};
    if (RetryInterrupted([&] { return ::fstat(fd.get(), &info); }) != 0) {
      ThrowErrno("fstat", path, Access::kRead);
    }
    return info;
  };
  const struct stat before = status();
  if (!S_ISREG(before.st_mode)) {
    throw SystemError("read", path, S_ISDIR(before.st_mode) ? EISDIR : EINVAL, Cause::kNotAFile);
  }
  if (!beside && (before.st_dev != state.device || before.st_ino != state.inode)) {
    Changed(place.path);
  }
  if (beside && before.st_nlink > 1) throw SystemError("read", path, EMLINK, Cause::kHardLinks);
  FileContent content;
  content.bytes.resize(4096);
  std::size_t used = 0;
  for (;;) {
    if (used == content.bytes.size()) content.bytes.resize(used * 2);
    const ssize_t got = WithPatience(patience, [&] {
      const ssize_t read = RetryInterrupted([&] {
        return ::read(fd.get(), content.bytes.data() + used, content.bytes.size() - used);
      });
      if (read < 0) ThrowErrno("read", path, Access::kRead);
      return read;
    });
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  content.bytes.resize(used);
  // Written by another program while it was read: not one state of it.
  content.identity = IdentityOf(status());
  if (content.identity != IdentityOf(before)) Changed(place.path);
  return content;
}

void Target::RemoveLeftovers() noexcept {
  if (!state_->locked) return;
  const int fd = RetryInterrupted(
      [&] { return ::openat(state_->dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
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

std::unique_ptr<ReplaceSteps> Target::Steps(const WriteSpec& spec) {
  return LinuxReplaceSteps(*state_, place_, spec);
}

}  // namespace pwmigrate::os
