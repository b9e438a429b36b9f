// os::Target on Linux: the settings file resolved once, through a
// descriptor of the folder it was named in, its folder held as a descriptor,
// the lock on it (flock), and every read through it. Every call goes through
// the seam (os/linux_calls.h), beneath which the tests' preloaded fault
// library (tests/support/fault_shim.cpp) can fail, interrupt, signal or hook
// each one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <memory>
#include <new>
#include <vector>

#include "os/paths.h"
#include "os/patience.h"
#include "os/read_to_end.h"
#include "os/syscall_linux.h"
#include "os/target_last_states.h"
#include "os/target_linux.h"
#include "os/who_may_write_linux.h"

namespace pwmigrate::os {

namespace {

bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

[[noreturn]] void Changed(const std::string& path) {
  throw SystemError("resolve", path, 0, Cause::kChangedDuringRun);
}

// The status of `name` in dir; false with errno when there is none to have.
bool StatusAt(LinuxCalls& calls, int dir, const std::string& name, struct stat& info, int flags) {
  return RetryInterrupted([&] { return calls.StatAt(dir, name.c_str(), &info, flags); }) == 0;
}

// Where the link leads, every link on the way followed: through the
// descriptor of the folder it lies in, where /proc gives that, so that a
// folder renamed since the run began cannot change the answer.
std::string RealPath(LinuxCalls& calls, int given, const std::string& name,
                     const std::string& path) {
  const std::string through_descriptor = "/proc/self/fd/" + std::to_string(given);
  struct stat proc {};
  const std::string link = calls.StatPath(through_descriptor.c_str(), &proc) == 0
                               ? through_descriptor + "/" + name
                               : path;
  for (;;) {
    if (std::optional<std::string> real = calls.RealPath(link.c_str())) return std::move(*real);
    if (errno == ENOENT) throw SystemError("realpath", path, errno, Cause::kDanglingLink);
    if (errno != EINTR) ThrowErrno("realpath", path, Access::kRead);
  }
}

// A link is followed only where whoever could have placed it could change
// the file it leads to anyway: the link is the running user's or root's, or
// its owner owns the file and that file's folder. Otherwise a user who may
// write the folder with the link could make the run change another user's
// file (a root-only file, when root runs the tool).
void TrustLink(LinuxCalls& calls, const std::string& path, const struct stat& link,
               const struct stat& file, const std::string& file_path, int dir) {
  const uid_t runner = calls.EffectiveUser();
  if (link.st_uid == runner || link.st_uid == 0) return;
  const struct stat folder = Status(calls, dir, FolderOf(file_path));
  if (file.st_uid == link.st_uid && folder.st_uid == link.st_uid) return;
  throw SystemError("follow", path, EPERM, Cause::kUntrustedLink, file_path);
}

// Sets locked where the lock is taken.
void Lock(LinuxCalls& calls, const Descriptor& dir, bool& locked, const std::string& folder) {
  if (!dir.valid()) return;
  if (RetryInterrupted([&] { return calls.Lock(dir.get(), LOCK_EX | LOCK_NB); }) == 0) {
    locked = true;
    return;
  }
  if (errno == EWOULDBLOCK) throw SystemError("lock", folder, EWOULDBLOCK, Cause::kSecondRun);
  // Some network file systems give no locks: the run goes on without, and
  // the check before each write still sees another run's change.
  if (errno == ENOLCK || errno == EOPNOTSUPP) return;
  ThrowErrno("lock", folder, Access::kWrite);
}

// The status of the file open at fd, which must be a regular file.
struct stat FileStatus(LinuxCalls& calls, int fd, const std::string& path) {
  const struct stat info = Status(calls, fd, path);
  if (!S_ISREG(info.st_mode)) {
    throw SystemError("read", path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, Cause::kNotAFile);
  }
  return info;
}

// Opens the file `name` in dir for reading, non-blocking so that a FIFO in
// its place cannot hang the open, never following a link at the name; a
// lease is waited out. An invalid descriptor with errno where there is no
// such file or a link is there.
Descriptor OpenToRead(LinuxCalls& calls, int dir, const std::string& name, const std::string& path,
                      Patience& patience) {
  return Descriptor(WithPatience(patience, [&] {
    const int opened = RetryInterrupted([&] {
      return calls.OpenAt(dir, name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (opened < 0 && !IsMissing(errno) && errno != ELOOP) ThrowErrno("open", path, Access::kRead);
    return opened;
  }));
}

// Every byte of the file open at fd, whose status was `before`; the file
// must not change while it is read.
FileContent ReadAll(LinuxCalls& calls, int fd, const struct stat& before, const std::string& path,
                    const std::string& changed_path, Patience& patience) {
  FileContent content;
  content.bytes = ReadToEnd(path, ENOMEM, [&](char* buffer, std::size_t room) {
    return static_cast<std::size_t>(WithPatience(patience, [&] {
      const ssize_t read = RetryInterrupted([&] { return calls.Read(fd, buffer, room); });
      if (read < 0) ThrowErrno("read", path, Access::kRead);
      return read;
    }));
  });
  // Written by another program while it was read: not one state of it.
  content.identity = IdentityOf(Status(calls, fd, path));
  if (content.identity != IdentityOf(before)) Changed(changed_path);
  return content;
}

using Entry = LinuxCalls::Entry;

// The entries of the folder open at dir, "." and ".." among them; none
// where the folder cannot be read. Throws std::bad_alloc.
std::vector<Entry> EntriesOf(LinuxCalls& calls, int dir) {
  std::vector<Entry> found;
  if (!calls.List(dir, found)) found.clear();
  return found;
}

}  // namespace

struct stat GivenNameStatus(LinuxCalls& calls, int given_dir, const std::string& given_name,
                            const std::string& given_path, int flags) {
  struct stat info {};
  if (!StatusAt(calls, given_dir, given_name, info, flags)) {
    if (!IsMissing(errno) && errno != ELOOP) ThrowErrno("stat", given_path, Access::kRead);
    Changed(given_path);
  }
  return info;
}

void CheckNameLeadsTo(LinuxCalls& calls, int given_dir, const std::string& given_name,
                      const std::string& given_path, const struct stat& file) {
  const struct stat through = GivenNameStatus(calls, given_dir, given_name, given_path, 0);
  if (through.st_dev != file.st_dev || through.st_ino != file.st_ino) Changed(given_path);
}

Target::Target(CurrentFolder, const std::string& current_path, const std::string& name,
               Patience& patience)
    : paths_{JoinPath(current_path, name), JoinPath(current_path, name), current_path, name},
      state_(std::make_unique<SystemState>()),
      last_states_(std::make_unique<LastStates>()) {
  LinuxCalls& calls = state_->calls;
  state_->given = Descriptor(
      RetryInterrupted([&] { return calls.Open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!state_->given.valid()) ThrowErrno("open", current_path, Access::kRead);
  Resolve(patience);
}

Target::Target(const std::string& path) : Target(path, std::make_unique<SystemState>()) {}

Target::Target(const std::string& path, std::unique_ptr<SystemState> state, Patience* patience)
    : paths_{path, path, FolderOf(path), NameOf(path)},
      state_(std::move(state)),
      last_states_(std::make_unique<LastStates>()) {
  Patience without_note;
  LinuxCalls& calls = state_->calls;
  state_->given = Descriptor(RetryInterrupted(
      [&] { return calls.Open(paths_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!state_->given.valid()) {
    if (IsMissing(errno)) return;  // no folder, so no file
    ThrowErrno("open", paths_.folder, Access::kRead);
  }
  Resolve(patience != nullptr ? *patience : without_note);
}

// flock does not block: another run's lock is a second run at once.
void Target::Resolve(Patience&) {
  SystemState& state = *state_;
  LinuxCalls& calls = state.calls;
  Paths& paths = paths_;
  const std::string given_name = NameOf(paths.path);
  struct stat link {};
  if (!StatusAt(calls, state.given.get(), given_name, link, AT_SYMLINK_NOFOLLOW)) {
    if (!IsMissing(errno)) ThrowErrno("open", paths.path, Access::kRead);
    // No file, so nothing will be written: the folder is held for the lock.
    state.dir = std::move(state.given);
    Lock(calls, state.dir, state.locked, paths.folder);
    return;
  }
  const bool is_link = S_ISLNK(link.st_mode);
  if (is_link) {
    paths.file = RealPath(calls, state.given.get(), given_name, paths.path);
    paths.folder = FolderOf(paths.file);
    paths.name = NameOf(paths.file);
    // Read access, which the folder's flush and the lock need: a folder that
    // cannot be held so is refused before anything is read.
    state.dir = Descriptor(RetryInterrupted([&] {
      return calls.Open(paths.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (!state.dir.valid()) {
      if (errno == ELOOP || IsMissing(errno)) Changed(paths.path);
      ThrowErrno("open", paths.folder, Access::kRead);
    }
  } else {
    state.dir = std::move(state.given);
  }
  // The lock before the file is looked at: another run's replace under way
  // is then told as that run, never as a change by another program.
  Lock(calls, state.dir, state.locked, paths.folder);
  struct stat file {};
  if (!StatusAt(calls, state.dir.get(), paths.name, file, AT_SYMLINK_NOFOLLOW)) {
    if (!IsMissing(errno)) ThrowErrno("open", paths.file, Access::kRead);
    if (is_link) Changed(paths.path);
    return;  // gone meanwhile: no file
  }
  // The name leads to this very file, through the very link looked at.
  if (S_ISLNK(file.st_mode)) Changed(paths.path);
  CheckNameLeadsTo(calls, state.given_fd(), given_name, paths.path, file);
  const struct stat again =
      GivenNameStatus(calls, state.given_fd(), given_name, paths.path, AT_SYMLINK_NOFOLLOW);
  if (again.st_dev != link.st_dev || again.st_ino != link.st_ino) Changed(paths.path);
  if (is_link) TrustLink(calls, paths.path, link, file, paths.file, state.dir.get());
  state.exists = true;
  state.device = file.st_dev;
  state.inode = file.st_ino;
}

Target::~Target() = default;

std::optional<FileContent> Target::ReadName(const std::string& name, bool as_resolved,
                                            Patience& patience) {
  SystemState& state = *state_;
  LinuxCalls& calls = state.calls;
  if (!state.exists) return std::nullopt;
  const std::string path = PathOf(name);
  const Descriptor fd = OpenToRead(calls, state.dir.get(), name, path, patience);
  if (!fd.valid()) Changed(paths_.path);
  const struct stat before = FileStatus(calls, fd.get(), path);
  if (as_resolved && (before.st_dev != state.device || before.st_ino != state.inode)) {
    Changed(paths_.path);
  }
  return ReadAll(calls, fd.get(), before, path, paths_.path, patience);
}

std::optional<CopyContent> Target::ReadCopyName(const std::string& name, Patience& patience) {
  SystemState& state = *state_;
  LinuxCalls& calls = state.calls;
  if (!state.dir.valid()) return std::nullopt;
  const std::string path = PathOf(name);
  const Descriptor fd = OpenToRead(calls, state.dir.get(), name, path, patience);
  if (!fd.valid()) {
    if (errno == ELOOP) throw SystemError("open", path, ELOOP, Cause::kNotAFile);
    return std::nullopt;
  }
  const struct stat before = FileStatus(calls, fd.get(), path);
  if (before.st_nlink > 1) throw HardLinkedError(calls, state.dir.get(), before, name, path);
  // Asked of the very file read: its owner and writers against the
  // settings file's, or the folder's.
  CopyContent copy;
  const Writers writers = WritersOf(fd.get(), before, path);
  if (state.exists) {
    const Descriptor file = OpenToRead(calls, state.dir.get(), paths_.name, paths_.file, patience);
    if (!file.valid()) Changed(paths_.path);
    const struct stat info = Status(calls, file.get(), paths_.file);
    const Writers file_writers = WritersOf(file.get(), info, paths_.file);
    copy.access = AccessOfCopy(writers, &file_writers, 0);
  } else {
    copy.access =
        AccessOfCopy(writers, nullptr, Status(calls, state.dir.get(), paths_.folder).st_uid);
  }
  copy.content = ReadAll(calls, fd.get(), before, path, path, patience);
  return copy;
}

bool Target::OthersMayReplaceFiles() {
  SystemState& state = *state_;
  LinuxCalls& calls = state.calls;
  if (!state.dir.valid()) return false;
  const struct stat folder = Status(calls, state.dir.get(), paths_.folder);
  return OthersMayDeleteIn(WritersOf(state.dir.get(), folder, paths_.folder), folder);
}

std::vector<std::string> Target::RemoveLeftovers() noexcept {
  std::vector<std::string> kept;
  if (!state_->locked) return kept;
  LinuxCalls& calls = state_->calls;
  const int dir = state_->dir.get();
  try {
    struct stat settings {};
    const bool settings_there = StatusAt(calls, dir, name(), settings, AT_SYMLINK_NOFOLLOW);
    // Listed whole first: a folder that changes while it is read may skip
    // entries.
    for (const Entry& entry : EntriesOf(calls, dir)) {
      const std::optional<OwnNameMarks> marks = MarksInOwnTemporaryName(entry.name);
      struct stat info {};
      if ((!marks && !IsTemporaryName(entry.name)) ||
          !StatusAt(calls, dir, entry.name, info, AT_SYMLINK_NOFOLLOW) || !S_ISREG(info.st_mode)) {
        continue;
      }
      if (marks) {
        const std::uint64_t mark = MarkOf(IdentityOf(info));
        if (mark != marks->new_file && mark != marks->replaced) {
          // Neither state the write knew: another program's save. Named only
          // where it can have been the settings file (its owner and group,
          // one name); what another account put there is left alone.
          if (settings_there && info.st_uid == settings.st_uid && info.st_gid == settings.st_gid &&
              info.st_nlink == 1) {
            kept.push_back(JoinPath(paths_.folder, entry.name));
          }
          continue;
        }
      }
      RetryInterrupted([&] { return calls.UnlinkAt(dir, entry.name.c_str(), 0); });
    }
  } catch (const std::bad_alloc&) {
    // What could not be listed stays for a later run.
  }
  return kept;
}

std::optional<std::uint64_t> Target::FileSizeLimit() const {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::optional<Room> Target::FreeRoom() {
  LinuxCalls& calls = state_->calls;
  struct statvfs room {};
  if (!state_->dir.valid() ||
      RetryInterrupted([&] { return calls.StatFileSystem(state_->dir.get(), &room); }) != 0) {
    return std::nullopt;
  }
  // Root may use the blocks and inodes reserved for it.
  const bool root = calls.EffectiveUser() == 0;
  const std::uint64_t block = room.f_frsize != 0 ? room.f_frsize : room.f_bsize;
  Room free{block, static_cast<std::uint64_t>(root ? room.f_bfree : room.f_bavail) * block, {}};
  // Some file systems count no inodes (f_files 0): nothing to run out of.
  if (room.f_files != 0) free.free_files = root ? room.f_ffree : room.f_favail;
  return free;
}

// Linux virtualizes no file for old programs.
std::optional<std::string> Target::VirtualStoreCopy() { return std::nullopt; }

NameLimit Target::LongestName() {
  if (!state_->dir.valid()) return {};
  const long longest = state_->calls.LongestName(state_->dir.get());
  return {longest > 0 ? static_cast<std::size_t>(longest) : 0, NameLimit::Unit::kBytes};
}

SystemError HardLinkedError(LinuxCalls& calls, int dir, const struct stat& file,
                            const std::string& name, const std::string& path) {
  std::string others;
  for (const Entry& entry : EntriesOf(calls, dir)) {
    struct stat info {};
    if (entry.inode == file.st_ino && entry.name != name &&
        StatusAt(calls, dir, entry.name, info, AT_SYMLINK_NOFOLLOW) && info.st_dev == file.st_dev &&
        info.st_ino == file.st_ino) {
      if (!others.empty()) others += '\n';
      others += JoinPath(FolderOf(path), entry.name);
    }
  }
  return SystemError("read", path, EMLINK, Cause::kHardLinks, others);
}

bool Target::RemoveName(const std::string& name, const FileIdentity& expected) {
  LinuxCalls& calls = state_->calls;
  struct stat info {};
  if (!state_->dir.valid() ||
      !StatusAt(calls, state_->dir.get(), name, info, AT_SYMLINK_NOFOLLOW) ||
      !S_ISREG(info.st_mode) || !(IdentityOf(info) == expected)) {
    return false;
  }
  if (RetryInterrupted([&] { return calls.UnlinkAt(state_->dir.get(), name.c_str(), 0); }) != 0) {
    ThrowErrno("unlinkat", PathOf(name), Access::kWrite);
  }
  return true;
}

std::vector<std::string> Target::FileNames() {
  std::vector<std::string> names;
  if (!state_->dir.valid()) return names;
  for (const Entry& entry : EntriesOf(state_->calls, state_->dir.get())) {
    struct stat info {};
    if (StatusAt(state_->calls, state_->dir.get(), entry.name, info, AT_SYMLINK_NOFOLLOW) &&
        S_ISREG(info.st_mode)) {
      names.push_back(entry.name);
    }
  }
  return names;
}

std::unique_ptr<ReplaceSteps> Target::Steps(const WriteSpec& spec) {
  return LinuxReplaceSteps({state_->dir.get(), paths_.folder, state_->given_fd(),
                            NameOf(paths_.path), paths_.name, paths_.path},
                           spec, state_->calls);
}

}  // namespace pwmigrate::os
