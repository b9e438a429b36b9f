// A preloaded library (LD_PRELOAD) that makes one system call of the program
// under test fail once, for the fault-injection tests. Set by environment:
//   PWMIGRATE_FAULT_DIR    only calls on paths under this folder, or on files
//                          opened there, count
//   PWMIGRATE_FAULT_CALL   the call to fail: "open", "fsync", ...
//   PWMIGRATE_FAULT_NTH    which of its counted calls fails (1 = the first)
//   PWMIGRATE_FAULT_ERRNO  the error number it fails with
//   PWMIGRATE_FAULT_ARM    "lstat": counting starts at the first lstat, which
//                          is the first call of a replace; otherwise at once
// The failing call does nothing and returns -1 (nullptr for getcwd).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool watched[4096];

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

bool Armed(const char* call) {
  static bool armed = false;
  if (!armed && (std::strcmp(Setting("PWMIGRATE_FAULT_ARM"), "lstat") != 0 ||
                 std::strcmp(call, "lstat") == 0)) {
    armed = true;
  }
  return armed;
}

bool UnderFolder(const char* path) {
  const char* folder = Setting("PWMIGRATE_FAULT_DIR");
  return path != nullptr && *folder != '\0' && std::strncmp(path, folder, std::strlen(folder)) == 0;
}

bool Watched(int fd) { return fd >= 0 && fd < 4096 && watched[fd]; }

// True when this call is the one to fail; errno is then set.
bool Fails(const char* call, bool concerned) {
  static int count = 0;
  if (!concerned || !Armed(call) || std::strcmp(call, Setting("PWMIGRATE_FAULT_CALL")) != 0) {
    return false;
  }
  if (++count != std::atoi(Setting("PWMIGRATE_FAULT_NTH"))) return false;
  errno = std::atoi(Setting("PWMIGRATE_FAULT_ERRNO"));
  return true;
}

template <typename F>
F* Real(const char* name) {
  return reinterpret_cast<F*>(::dlsym(RTLD_NEXT, name));
}

int Opened(int fd, bool concerned) {
  if (concerned && fd >= 0 && fd < 4096) watched[fd] = true;
  return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (Fails("open", UnderFolder(path))) return -1;
  return Opened(Real<int(const char*, int, ...)>("open")(path, flags, mode), UnderFolder(path));
}

int close(int fd) {
  const bool concerned = Watched(fd);
  if (Fails("close", concerned)) return -1;
  if (concerned) watched[fd] = false;
  return Real<int(int)>("close")(fd);
}

ssize_t read(int fd, void* buffer, size_t size) {
  if (Fails("read", Watched(fd))) return -1;
  return Real<ssize_t(int, void*, size_t)>("read")(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  if (Fails("write", Watched(fd))) return -1;
  return Real<ssize_t(int, const void*, size_t)>("write")(fd, buffer, size);
}

int fsync(int fd) {
  if (Fails("fsync", Watched(fd))) return -1;
  return Real<int(int)>("fsync")(fd);
}

int fstat(int fd, struct stat* info) {
  if (Fails("fstat", Watched(fd))) return -1;
  return Real<int(int, struct stat*)>("fstat")(fd, info);
}

int stat(const char* path, struct stat* info) {
  if (Fails("stat", UnderFolder(path))) return -1;
  return Real<int(const char*, struct stat*)>("stat")(path, info);
}

int lstat(const char* path, struct stat* info) {
  if (Fails("lstat", UnderFolder(path))) return -1;
  return Real<int(const char*, struct stat*)>("lstat")(path, info);
}

int faccessat(int dir, const char* path, int mode, int flags) {
  if (Fails("faccessat", UnderFolder(path))) return -1;
  return Real<int(int, const char*, int, int)>("faccessat")(dir, path, mode, flags);
}

int fchmod(int fd, mode_t mode) {
  if (Fails("fchmod", Watched(fd))) return -1;
  return Real<int(int, mode_t)>("fchmod")(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
  if (Fails("fchown", Watched(fd))) return -1;
  return Real<int(int, uid_t, gid_t)>("fchown")(fd, owner, group);
}

int flock(int fd, int operation) {
  if (Fails("flock", Watched(fd))) return -1;
  return Real<int(int, int)>("flock")(fd, operation);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (Fails("linkat", UnderFolder(to))) return -1;
  return Real<int(int, const char*, int, const char*, int)>("linkat")(from_dir, from, to_dir, to,
                                                                      flags);
}

int rename(const char* from, const char* to) {
  if (Fails("rename", UnderFolder(to))) return -1;
  return Real<int(const char*, const char*)>("rename")(from, to);
}

ssize_t llistxattr(const char* path, char* list, size_t size) {
  if (Fails("llistxattr", UnderFolder(path))) return -1;
  return Real<ssize_t(const char*, char*, size_t)>("llistxattr")(path, list, size);
}

ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size) {
  if (Fails("lgetxattr", UnderFolder(path))) return -1;
  return Real<ssize_t(const char*, const char*, void*, size_t)>("lgetxattr")(path, name, value,
                                                                             size);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  if (Fails("fsetxattr", Watched(fd))) return -1;
  return Real<int(int, const char*, const void*, size_t, int)>("fsetxattr")(fd, name, value, size,
                                                                            flags);
}

char* getcwd(char* buffer, size_t size) {
  if (Fails("getcwd", true)) return nullptr;
  return Real<char*(char*, size_t)>("getcwd")(buffer, size);
}

}  // extern "C"
