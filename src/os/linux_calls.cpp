#include "os/linux_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace pwmigrate::os {

// With the mode always given: a fortified open of flags not known when it
// is compiled would call __open_2 instead, which no fault library meets.
int LinuxCalls::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int LinuxCalls::OpenAt(int dir, const char* name, int flags, mode_t mode) {
  return ::openat(dir, name, flags, mode);
}

int LinuxCalls::Close(int fd) { return ::close(fd); }

int LinuxCalls::StatAt(int dir, const char* name, struct stat* info, int flags) {
  return ::fstatat(dir, name, info, flags);
}

int LinuxCalls::Stat(int fd, struct stat* info) { return ::fstat(fd, info); }

int LinuxCalls::StatPath(const char* path, struct stat* info) { return ::stat(path, info); }

int LinuxCalls::StatX(int dir, const char* name, int flags, struct statx* info) {
  return ::statx(dir, name, flags, STATX_BASIC_STATS, info);
}

ssize_t LinuxCalls::Read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }

ssize_t LinuxCalls::Write(int fd, const void* bytes, size_t size) {
  return ::write(fd, bytes, size);
}

int LinuxCalls::Fsync(int fd) { return ::fsync(fd); }

int LinuxCalls::RenameAt(int from_dir, const char* from, int to_dir, const char* to) {
  return ::renameat(from_dir, from, to_dir, to);
}

int LinuxCalls::RenameAt2(int from_dir, const char* from, int to_dir, const char* to,
                          unsigned flags) {
  return ::renameat2(from_dir, from, to_dir, to, flags);
}

int LinuxCalls::LinkAt(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  return ::linkat(from_dir, from, to_dir, to, flags);
}

int LinuxCalls::UnlinkAt(int dir, const char* name, int flags) {
  return ::unlinkat(dir, name, flags);
}

int LinuxCalls::AccessAt(int dir, const char* name, int mode, int flags) {
  return ::faccessat(dir, name, mode, flags);
}

int LinuxCalls::Chown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }

int LinuxCalls::Chmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

ssize_t LinuxCalls::ListAttributes(int fd, char* names, size_t size) {
  return ::flistxattr(fd, names, size);
}

ssize_t LinuxCalls::GetAttribute(int fd, const char* name, void* value, size_t size) {
  return ::fgetxattr(fd, name, value, size);
}

int LinuxCalls::SetAttribute(int fd, const char* name, const void* value, size_t size, int flags) {
  return ::fsetxattr(fd, name, value, size, flags);
}

int LinuxCalls::RemoveAttribute(int fd, const char* name) { return ::fremovexattr(fd, name); }

int LinuxCalls::GetFlags(int fd, int* flags) { return ::ioctl(fd, FS_IOC_GETFLAGS, flags); }

int LinuxCalls::Lock(int fd, int operation) { return ::flock(fd, operation); }

int LinuxCalls::StatFileSystem(int fd, struct statvfs* info) { return ::fstatvfs(fd, info); }

long LinuxCalls::LongestName(int fd) { return ::fpathconf(fd, _PC_NAME_MAX); }

std::optional<std::string> LinuxCalls::RealPath(const char* path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path, nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

uid_t LinuxCalls::EffectiveUser() { return ::geteuid(); }

bool LinuxCalls::List(int dir, std::vector<Entry>& found) {
  int fd = -1;
  do {
    fd = OpenAt(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // Takes the descriptor over: closedir closes it.
  DIR* const entries = ::fdopendir(fd);
  if (entries == nullptr) {
    Close(fd);
    return false;
  }
  try {
    while (const dirent* entry = ::readdir(entries)) found.push_back({entry->d_name, entry->d_ino});
  } catch (...) {
    ::closedir(entries);
    throw;
  }
  ::closedir(entries);
  return true;
}

}  // namespace pwmigrate::os
