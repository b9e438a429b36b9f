// The steps of a durable write on Linux (contract in os/durable_replace.h):
// every call relative to the folder's descriptor, none following a link at
// the last name, and the new file's attributes taken from the descriptor of
// the model, not from a path looked up apart from it.
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "os/paths.h"
#include "os/process.h"
#include "os/read_to_end.h"
#include "os/syscall_linux.h"
#include "os/target_linux.h"
#include "os/who_may_write_linux.h"
#include "os/write_whole.h"

namespace pwmigrate::os {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// What the new file must have of the model, and nothing more.
struct ModelSecurity {
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  Attributes extended;  // every extended attribute the user may read, the ACL among them
};

// A list of names, each ended by a NUL, as flistxattr gives it, of any length.
std::string NameList(LinuxCalls& calls, int fd, const std::string& path) {
  for (;;) {
    const ssize_t size = RetryInterrupted([&] { return calls.ListAttributes(fd, nullptr, 0); });
    if (size < 0) {
      // A file system without extended attributes has none to keep.
      if (errno == ENOTSUP) return {};
      ThrowErrno("listxattr", path, Access::kRead);
    }
    if (size == 0) return {};
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t got =
        RetryInterrupted([&] { return calls.ListAttributes(fd, names.data(), names.size()); });
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) ThrowErrno("listxattr", path, Access::kRead);
  }
}

std::vector<std::string> Split(const std::string& names) {
  std::vector<std::string> list;
  for (std::size_t pos = 0; pos < names.size(); pos = names.find('\0', pos) + 1) {
    list.emplace_back(names.c_str() + pos);
  }
  return list;
}

Attributes ExtendedAttributes(LinuxCalls& calls, int fd, const std::string& path) {
  Attributes attributes;
  for (const std::string& name : Split(NameList(calls, fd, path))) {
    for (;;) {
      const ssize_t size =
          RetryInterrupted([&] { return calls.GetAttribute(fd, name.c_str(), nullptr, 0); });
      if (size < 0) {
        // Gone meanwhile, or not for this user to read.
        if (errno == ENODATA || errno == EPERM || errno == EACCES) break;
        ThrowErrno("getxattr " + name, path, Access::kRead);
      }
      std::string value(static_cast<std::size_t>(size), '\0');
      const ssize_t got = RetryInterrupted(
          [&] { return calls.GetAttribute(fd, name.c_str(), value.data(), value.size()); });
      if (got >= 0) {
        value.resize(static_cast<std::size_t>(got));
        attributes.emplace_back(name, std::move(value));
        break;
      }
      if (errno != ERANGE) ThrowErrno("getxattr " + name, path, Access::kRead);
    }
  }
  return attributes;
}

// Refuses a file or folder that is immutable or append-only, before any test
// of permissions, which such a file fails with a misleading "no permission".
void RefuseFrozen(LinuxCalls& calls, int fd, const std::string& path) {
  int flags = 0;
  if (calls.GetFlags(fd, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
    throw SystemError("write", path, EPERM, Cause::kImmutable);
  }
}

// A rename over a mount point fails (EBUSY), after the new file was made.
void RefuseMountPoint(LinuxCalls& calls, int dir, const std::string& name,
                      const std::string& path) {
  struct statx info {};
  if (RetryInterrupted(
          [&] { return calls.StatX(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, &info); }) == 0 &&
      (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
      (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    throw SystemError("write", path, EBUSY, Cause::kMountPoint);
  }
}

class LinuxSteps final : public ReplaceSteps {
 public:
  LinuxSteps(const LinuxFolder& folder, WriteSpec spec, LinuxCalls& calls)
      : calls_(calls),
        dir_(folder.dir),
        given_dir_(folder.given_dir),
        given_name_(folder.settings_name == spec.model ? folder.given_name : std::string()),
        given_path_(folder.given_path),
        folder_(folder.folder),
        spec_(std::move(spec)),
        model_path_(JoinPath(folder_, spec_.model)),
        path_(JoinPath(folder_, spec_.name)) {}

  std::string ModelPath() const override { return model_path_; }

  FileIdentity InspectModel() override {
    const Descriptor model = OpenHere(spec_.model, model_path_);
    const struct stat info = Status(calls_, model.get(), model_path_);
    if (!S_ISREG(info.st_mode)) throw SystemError("write", model_path_, EINVAL, Cause::kNotAFile);
    // The settings file's name, in the folder the run was started in.
    if (!given_name_.empty()) CheckNameLeadsTo(calls_, given_dir_, given_name_, given_path_, info);
    model_security_ =
        ModelSecurity{static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid,
                      ExtendedAttributes(calls_, model.get(), model_path_)};
    if (spec_.kind == WriteKind::kReplace) RefuseUnreplaceable(model.get(), info);
    return IdentityOf(info);
  }

  void CheckFolder() override {
    RefuseFrozen(calls_, dir_, folder_);
    if (RetryInterrupted([&] { return calls_.AccessAt(dir_, ".", W_OK | X_OK, AT_EACCESS); }) !=
        0) {
      ThrowErrno("write in", folder_, Access::kWrite);
    }
  }

  void MakeNewFile() override {
    fd_ = OpenUnnamed();
    if (fd_.valid()) return;
    // Older kernels and some file systems (network ones among them) cannot
    // make a file without a name: it has its name from the start.
    name_ = ClaimTemporaryName(
        [&](const std::string& name) {
          fd_ = Descriptor(RetryInterrupted([&] {
            return calls_.OpenAt(dir_, name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                 0600);
          }));
          return NameWasFree(fd_.valid(), name);
        },
        [&] { throw SystemError("create in", folder_, EEXIST, Cause::kOther); });
  }

  void GiveModelSecurity() override { GiveSecurity(fd_.get()); }

  // A write that keeps taking nothing is the disk's failure.
  void Write(std::string_view bytes) override {
    const int error = WriteWhole(bytes, EIO, [&](std::string_view rest, std::size_t& written) {
      const ssize_t moved =
          RetryInterrupted([&] { return calls_.Write(fd_.get(), rest.data(), rest.size()); });
      if (moved < 0) return errno;
      written = static_cast<std::size_t>(moved);
      return 0;
    });
    if (error != 0) throw SystemErrorOf("write", path_, error, Access::kWrite);
  }

  void FlushNewFile() override {
    if (RetryInterrupted([&] { return calls_.Fsync(fd_.get()); }) != 0) {
      ThrowErrno("fsync", path_, Access::kWrite);
    }
    new_file_ = IdentityOf(Status(calls_, fd_.get(), path_));
  }

  void NameNewFile(const FileIdentity& replaced) override {
    // A name that carries both states the write knows (see
    // OwnTemporaryName), where it is free, else a random one.
    const std::string own = OwnTemporaryName({MarkOf(new_file_), MarkOf(replaced)});
    if (!name_.empty()) {
      // Named from the start: renamed to its own name where the system can.
      if (RetryInterrupted([&] {
            return calls_.RenameAt2(dir_, name_.c_str(), dir_, own.c_str(), RENAME_NOREPLACE);
          }) == 0) {
        name_ = own;
      }
      return;
    }
    // Through /proc, which needs no privilege, unlike linkat's AT_EMPTY_PATH.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    const auto link = [&](const std::string& name) {
      int linked = RetryInterrupted([&] {
        return calls_.LinkAt(AT_FDCWD, self.c_str(), dir_, name.c_str(), AT_SYMLINK_FOLLOW);
      });
      // Without /proc (a bare chroot), the call that needs the privilege.
      if (linked != 0 && errno == ENOENT) {
        linked = RetryInterrupted(
            [&] { return calls_.LinkAt(fd_.get(), "", dir_, name.c_str(), AT_EMPTY_PATH); });
      }
      return NameWasFree(linked == 0, name);
    };
    if (link(own)) {
      name_ = own;
      return;
    }
    name_ = ClaimTemporaryName(
        link, [&] { throw SystemError("link in", folder_, EEXIST, Cause::kOther); });
  }

  void CloseNewFile() override {
    // Closed now, so that a late write error is seen; after EINTR the
    // descriptor is closed all the same on Linux.
    if (calls_.Close(fd_.Release()) != 0 && errno != EINTR)
      ThrowErrno("close", path_, Access::kWrite);
  }

  void Move(const FileState& replaced) override {
    if (spec_.kind == WriteKind::kReplace) {
      if (exchange_ && Exchanged()) {
        SettleExchange(replaced);
        return;
      }
      // Without the exchange: the last look right before the rename.
      if (!NameHolds(spec_.name, replaced)) {
        throw SystemError("compare", path_, 0, Cause::kChangedDuringRun);
      }
      if (RetryInterrupted([&] {
            return calls_.RenameAt(dir_, name_.c_str(), dir_, spec_.name.c_str());
          }) != 0) {
        ThrowErrno("rename", path_, Access::kWrite);
      }
      name_.clear();
      return;
    }
    // A new name, never over a file already there.
    if (RetryInterrupted([&] {
          return calls_.RenameAt2(dir_, name_.c_str(), dir_, spec_.name.c_str(), RENAME_NOREPLACE);
        }) == 0) {
      name_.clear();
      return;
    }
    if (errno == EEXIST) throw SystemError("rename", path_, EEXIST, Cause::kNameTaken);
    if (errno != EINVAL) ThrowErrno("rename", path_, Access::kWrite);
    // A file system without renameat2's flags: a link makes the name only
    // where there is none, and the temporary name goes after it.
    if (RetryInterrupted(
            [&] { return calls_.LinkAt(dir_, name_.c_str(), dir_, spec_.name.c_str(), 0); }) != 0) {
      if (errno == EEXIST) throw SystemError("link", path_, EEXIST, Cause::kNameTaken);
      ThrowErrno("link", path_, Access::kWrite);
    }
    RetryInterrupted([&] { return calls_.UnlinkAt(dir_, name_.c_str(), 0); });
    name_.clear();
  }

  FileIdentity CheckNameHoldsNewFile() override {
    // Another account that may write the folder could have put its own file
    // at the name, or another program saved into the new file, right after
    // the move: the next write would replace that save.
    struct stat now {};
    if (RetryInterrupted([&] {
          return calls_.StatAt(dir_, spec_.name.c_str(), &now, AT_SYMLINK_NOFOLLOW);
        }) != 0) {
      if (errno != ENOENT) ThrowErrno("stat", path_, Access::kRead);
      throw SystemError("stat", path_, ENOENT, Cause::kChangedDuringRun);
    }
    if (IdentityOf(now) != new_file_) {
      throw SystemError("compare", path_, 0, Cause::kChangedDuringRun);
    }
    return new_file_;
  }

  void FlushMove() override {
    // Some file systems cannot flush a folder; a rename there is as durable
    // as it gets.
    if (RetryInterrupted([&] { return calls_.Fsync(dir_); }) != 0 && errno != EINVAL &&
        errno != ENOTSUP) {
      ThrowErrno("fsync", folder_, Access::kWrite);
    }
  }

  void RemoveNewFile() override {
    if (fd_.valid()) calls_.Close(fd_.Release());
    if (name_.empty()) return;
    if (RetryInterrupted([&] { return calls_.UnlinkAt(dir_, name_.c_str(), 0); }) != 0 &&
        errno != ENOENT) {
      ThrowErrno("unlink", JoinPath(folder_, name_), Access::kWrite);
    }
    name_.clear();
  }

  void TryOnTrialFile() override {
    // A file that never gets a name, so nothing is left of the try.
    const Descriptor trial = OpenUnnamed();
    if (trial.valid()) GiveSecurity(trial.get());
  }

 private:
  // The model or another file in the folder, for its status and attributes.
  Descriptor OpenHere(const std::string& name, const std::string& path) {
    std::optional<Descriptor> fd = OpenIfThere(name, path);
    if (!fd) throw SystemError("open", path, ENOENT, Cause::kChangedDuringRun);
    return std::move(*fd);
  }

  std::optional<Descriptor> OpenIfThere(const std::string& name, const std::string& path) {
    Descriptor fd(RetryInterrupted([&] {
      return calls_.OpenAt(dir_, name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }));
    if (fd.valid()) return fd;
    if (errno == ENOENT) return std::nullopt;
    // A link where the file was: another program replaced it.
    if (errno == ELOOP) throw SystemError("open", path, ELOOP, Cause::kChangedDuringRun);
    ThrowErrno("open", path, Access::kRead);
  }

  // Exchanges the new file's name with the file's: false where the file
  // system cannot (then never tried again by this write).
  bool Exchanged() {
    if (RetryInterrupted([&] {
          return calls_.RenameAt2(dir_, name_.c_str(), dir_, spec_.name.c_str(), RENAME_EXCHANGE);
        }) == 0) {
      return true;
    }
    if (errno == EINVAL || errno == ENOSYS) {
      exchange_ = false;
      return false;
    }
    if (errno == ENOENT) throw SystemError("rename", path_, ENOENT, Cause::kChangedDuringRun);
    ThrowErrno("rename", path_, Access::kWrite);
  }

  // After the exchange the temporary name holds the file that the name held:
  // no save through the name reaches it any more. Where it is what the write
  // expects, it goes; where another program saved, the save goes back to its
  // name; where the name then holds a second save, both are kept.
  void SettleExchange(const FileState& replaced) {
    bool expected = false;
    try {
      expected = NameHolds(name_, replaced);
    } catch (const SystemError&) {
      // Not known to be the file expected: it is kept as a save would be.
    }
    if (expected) {
      // Left where it cannot go: the next run removes it.
      RetryInterrupted([&] { return calls_.UnlinkAt(dir_, name_.c_str(), 0); });
      name_.clear();
      return;
    }
    if (RetryInterrupted([&] {
          return calls_.RenameAt2(dir_, name_.c_str(), dir_, spec_.name.c_str(), RENAME_EXCHANGE);
        }) == 0 &&
        NameIsNewFile(name_)) {
      throw SystemError("compare", path_, 0, Cause::kChangedDuringRun);
    }
    const bool written = NameIsNewFile(spec_.name);
    SystemError kept("rename", path_, 0, Cause::kSaveDisplaced, KeepDisplaced());
    if (written) kept.MarkWritten();
    throw kept;
  }

  // Moves what the temporary name holds, another program's save, to a name
  // of its own that no clean-up removes; its path. Where it cannot move, it
  // stays under the temporary name, which is then named: that name carries
  // the new file's number, not the save's, so the clean-up keeps it too.
  std::string KeepDisplaced() {
    const std::string base = spec_.name + ".verdraengt-" + TimeInName(LocalTimeNow());
    for (int attempt = 1; attempt <= 100; ++attempt) {
      const std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
      if (RetryInterrupted([&] {
            return calls_.RenameAt2(dir_, name_.c_str(), dir_, name.c_str(), RENAME_NOREPLACE);
          }) == 0) {
        name_.clear();
        return JoinPath(folder_, name);
      }
      if (errno != EEXIST) break;
    }
    const std::string left = JoinPath(folder_, name_);
    // Not the new file: RemoveNewFile must leave it.
    name_.clear();
    return left;
  }

  // True where the file `name` in the folder is in the state given: its
  // identity, then its bytes.
  bool NameHolds(const std::string& name, const FileState& state) {
    std::optional<Descriptor> fd = OpenIfThere(name, JoinPath(folder_, name));
    if (!fd) return false;
    if (IdentityOf(Status(calls_, fd->get(), path_)) != state.identity) return false;
    return ReadsExactly(state.bytes, [&](char* buffer, std::size_t room) {
      const ssize_t read = RetryInterrupted([&] { return calls_.Read(fd->get(), buffer, room); });
      if (read < 0) ThrowErrno("read", path_, Access::kRead);
      return static_cast<std::size_t>(read);
    });
  }

  bool NameIsNewFile(const std::string& name) {
    struct stat info {};
    return RetryInterrupted([&] {
             return calls_.StatAt(dir_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
           }) == 0 &&
           IdentityOf(info) == new_file_;
  }

  // What the rename over this file, and the write it stands for, need.
  void RefuseUnreplaceable(int fd, const struct stat& info) {
    if (!S_ISREG(info.st_mode)) throw SystemError("write", path_, EINVAL, Cause::kNotAFile);
    RefuseFrozen(calls_, fd, path_);
    RefuseMountPoint(calls_, dir_, spec_.name, path_);
    // No write bit at all is the read-only attribute, which binds root too.
    if ((info.st_mode & 0222) == 0) throw SystemError("write", path_, EACCES, Cause::kReadOnly);
    if (info.st_nlink > 1) throw HardLinkedError(calls_, dir_, info, spec_.name, path_);
    // The rename needs only the folder's permission: ask the file's own.
    if (RetryInterrupted([&] {
          return calls_.AccessAt(dir_, spec_.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
        }) != 0) {
      ThrowErrno("write", path_, Access::kWrite);
    }
  }

  // A new file without a name in the folder, its owner's alone; an invalid
  // descriptor where the file system cannot make one.
  Descriptor OpenUnnamed() {
    Descriptor fd(RetryInterrupted(
        [&] { return calls_.OpenAt(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); }));
    if (!fd.valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      ThrowErrno("create in", folder_, Access::kWrite);
    }
    return fd;
  }

  // Exactly the original's owner, group, extended attributes and mode, and
  // none of what the file got from the folder (a default ACL). Errors name
  // the model, whose security could not be carried.
  void GiveSecurity(int fd) {
    const ModelSecurity& wanted = *model_security_;
    const struct stat info = Status(calls_, fd, path_);
    // Never hand the credentials file to another owner: refuse instead.
    if ((info.st_uid != wanted.owner || info.st_gid != wanted.group) &&
        RetryInterrupted([&] { return calls_.Chown(fd, wanted.owner, wanted.group); }) != 0) {
      const int error = errno;
      throw SystemError("fchown", model_path_, error,
                        error == EPERM ? Cause::kOwnerCannotBeSet : CauseOf(error, Access::kWrite),
                        UserName(wanted.owner) + " (Gruppe " + GroupName(wanted.group) + ")");
    }
    for (const std::string& name : Split(NameList(calls_, fd, path_))) {
      const bool kept = std::any_of(wanted.extended.begin(), wanted.extended.end(),
                                    [&](const auto& attribute) { return attribute.first == name; });
      if (!kept &&
          RetryInterrupted([&] { return calls_.RemoveAttribute(fd, name.c_str()); }) != 0 &&
          errno != ENODATA) {
        ThrowErrno("removexattr " + name, path_, Access::kWrite);
      }
    }
    // (No structured binding: clang 14 cannot capture one in a lambda.)
    for (const auto& attribute : wanted.extended) {
      const std::string& name = attribute.first;
      const std::string& value = attribute.second;
      if (RetryInterrupted([&] {
            return calls_.SetAttribute(fd, name.c_str(), value.data(), value.size(), 0);
          }) != 0) {
        const int error = errno;
        throw SystemError("setxattr", model_path_, error,
                          error == EPERM || error == EACCES || error == ENOTSUP
                              ? Cause::kAttributeCannotBeSet
                              : CauseOf(error, Access::kWrite),
                          name);
      }
    }
    // Last, as a change of owner may clear set-id bits.
    if (RetryInterrupted([&] { return calls_.Chmod(fd, wanted.mode); }) != 0) {
      ThrowErrno("fchmod", path_, Access::kWrite);
    }
  }

  // claim's answer for a made file or a failed call: false only for a name
  // that was taken; otherwise the call's error, after removing what a
  // failed attempt may have made all the same (a lost reply on a network
  // file system), where that is the new file (a kept leftover may hold the
  // name).
  bool NameWasFree(bool made, const std::string& name) {
    if (made) return true;
    const int error = errno;
    if (error == EEXIST) return false;
    struct stat there {};
    struct stat mine {};
    if (RetryInterrupted(
            [&] { return calls_.StatAt(dir_, name.c_str(), &there, AT_SYMLINK_NOFOLLOW); }) == 0 &&
        (!fd_.valid() || (calls_.Stat(fd_.get(), &mine) == 0 && there.st_dev == mine.st_dev &&
                          there.st_ino == mine.st_ino))) {
      RetryInterrupted([&] { return calls_.UnlinkAt(dir_, name.c_str(), 0); });
    }
    throw SystemErrorOf("create in", folder_, error, Access::kWrite);
  }

  LinuxCalls& calls_;
  int dir_;
  int given_dir_;
  std::string given_name_;  // where the model is the settings file: its name as given
  std::string given_path_;
  std::string folder_;
  WriteSpec spec_;
  std::string model_path_;
  std::string path_;                             // of the name written
  std::optional<ModelSecurity> model_security_;  // set by InspectModel
  Descriptor fd_;                                // the new file while it is open
  std::string name_;                             // its temporary name; empty while it has none
  FileIdentity new_file_;                        // its identity, set by FlushNewFile
  bool exchange_ = true;                         // the file system may exchange two names
};

}  // namespace

std::unique_ptr<ReplaceSteps> LinuxReplaceSteps(const LinuxFolder& folder, WriteSpec spec,
                                                LinuxCalls& calls) {
  return std::make_unique<LinuxSteps>(folder, std::move(spec), calls);
}

}  // namespace pwmigrate::os
