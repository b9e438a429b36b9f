// A preloaded library (LD_PRELOAD) that acts on one system call of the
// program under test: makes it fail, raises a signal right after it, or runs
// a command right after it (another program acting at an exact moment), and
// can write down every call it watches. Set by environment:
//   PWMIGRATE_FAULT_DIR     only calls on paths under this folder, on files
//                           opened there or relative to a folder opened
//                           there, and on standard input and output are
//                           watched
//   PWMIGRATE_FAULT_CALL    the call to act on, by the name the trace shows
//   PWMIGRATE_FAULT_NTH     which of its calls (1 = the first)
//   PWMIGRATE_FAULT_TIMES   how many of its calls from there on (default 1)
//   PWMIGRATE_FAULT_ERRNO   fail it with this error number: it does nothing
//                           and returns -1 (nullptr for getcwd)
//   PWMIGRATE_FAULT_NOTHING "1": or do nothing and return 0 (a write that
//                           reports success with nothing written)
//   PWMIGRATE_FAULT_SIGNAL  or make it, then raise this signal
//   PWMIGRATE_FAULT_RUN     or make it, then run this shell command and wait
//                           for it; with _ERRNO, run it instead of the call
//                           (another program that holds the file and acts)
//   PWMIGRATE_FAULT_BEFORE  run this shell command and wait for it, then make
//                           the call (another program acting right before it)
//   PWMIGRATE_FAULT2_*      a second call to act on, set the same way
//   PWMIGRATE_FAULT_NO_TMPFILE  "1": an open with O_TMPFILE always fails with
//                           EOPNOTSUPP, as on a file system without it
//   PWMIGRATE_FAULT_TRACE   append the name of every watched call to this file
// Names: the call's own ("rename", "linkat", "fstatat", ...), and for calls on
// a descriptor or that open one, the call and what it is about: "open-new"
// (a new file: O_TMPFILE or O_EXCL), "open-dir", "open-file", and likewise
// "write-new", "fsync-new", "fsync-dir", "close-new", "read-file",
// "ioctl-dir", ...; "write-stdout" and "read-stdin" for the standard handles.
// open and openat are both "open-<kind>"; renameat is "rename", renameat2
// "rename-noreplace" or "rename-exchange" by its flag, unlinkat "unlink".
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

// What each descriptor opened under the folder is: "new", "dir" or "file".
const char* kinds[4096];

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

int Number(const char* name, int otherwise) {
  const char* value = Setting(name);
  return *value == '\0' ? otherwise : std::atoi(value);
}

bool UnderFolder(const char* path) {
  const char* folder = Setting("PWMIGRATE_FAULT_DIR");
  return path != nullptr && *folder != '\0' && std::strncmp(path, folder, std::strlen(folder)) == 0;
}

// The kind of fd, or nullptr when fd is not watched.
const char* KindOf(int fd) {
  if (fd >= 0 && fd < 4096 && kinds[fd] != nullptr) return kinds[fd];
  return nullptr;
}

template <typename F>
F* Real(const char* name);

// True for a path that is under the folder, or relative to a watched folder
// or to a current folder under it.
bool Watched(int dir, const char* path) {
  if (path != nullptr && path[0] == '/') return UnderFolder(path);
  if (dir == AT_FDCWD) {
    char here[4096];
    return path != nullptr && Real<char*(char*, size_t)>("getcwd")(here, sizeof here) != nullptr &&
           UnderFolder(here);
  }
  const char* kind = KindOf(dir);
  return kind != nullptr && std::strcmp(kind, "dir") == 0;
}

template <typename F>
F* Real(const char* name) {  // NOLINT: declared above
  return reinterpret_cast<F*>(::dlsym(RTLD_NEXT, name));
}

void Trace(const std::string& name) {
  const char* trace = Setting("PWMIGRATE_FAULT_TRACE");
  if (*trace == '\0') return;
  const int fd =
      Real<int(const char*, int, ...)>("open")(trace, O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (fd < 0) return;
  const std::string line = name + "\n";
  Real<ssize_t(int, const void*, size_t)>("write")(fd, line.data(), line.size());
  Real<int(int)>("close")(fd);
}

// What to do about one call, decided before it is made.
struct Action {
  int error = 0;         // fail it with this number
  bool nothing = false;  // or make nothing of it and return 0
  int signal = 0;
  std::string command;  // run after it
  std::string before;   // run before it
};

// One of the two sets of settings: PWMIGRATE_FAULT_* or PWMIGRATE_FAULT2_*.
class Fault {
 public:
  explicit Fault(std::string prefix) : prefix_(std::move(prefix)) {}

  void Decide(const std::string& name, Action& action) {
    if (name != Setting((prefix_ + "_CALL").c_str())) return;
    const int nth = Number((prefix_ + "_NTH").c_str(), 1);
    ++count_;
    if (count_ < nth || count_ >= nth + Number((prefix_ + "_TIMES").c_str(), 1)) return;
    action.error = Number((prefix_ + "_ERRNO").c_str(), 0);
    action.nothing = action.error == 0 && Number((prefix_ + "_NOTHING").c_str(), 0) == 1;
    if (action.error == 0 && !action.nothing) {
      action.signal = Number((prefix_ + "_SIGNAL").c_str(), 0);
    }
    if (action.signal == 0) action.command = Setting((prefix_ + "_RUN").c_str());
    action.before = Setting((prefix_ + "_BEFORE").c_str());
  }

 private:
  std::string prefix_;
  int count_ = 0;
};

Action Decide(const std::string& name) {
  static Fault first("PWMIGRATE_FAULT"), second("PWMIGRATE_FAULT2");
  Trace(name);
  Action action;
  first.Decide(name, action);
  second.Decide(name, action);
  return action;
}

// Runs the real call unless the action fails it; raises the signal or runs
// the command after it.
template <typename Call>
auto Act(const char* watched_name, Call call) -> decltype(call()) {
  if (watched_name == nullptr) return call();
  const Action action = Decide(watched_name);
  // The command's own calls are not the program's: it runs without the library.
  const auto run = [&](const std::string& command) {
    if (command.empty()) return;
    ::unsetenv("LD_PRELOAD");
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "fault shim: the command failed: %s\n", command.c_str());
    }
  };
  run(action.before);
  if (action.error != 0) {
    run(action.command);  // what another program does while it makes the call fail
    errno = action.error;
    return static_cast<decltype(call())>(-1);
  }
  if (action.nothing) return static_cast<decltype(call())>(0);
  const auto result = call();
  const int saved = errno;
  if (action.signal != 0) ::raise(action.signal);
  run(action.command);
  errno = saved;
  return result;
}

// "call-kind" for a watched descriptor, or nullptr.
const char* OnDescriptor(const char* call, int fd) {
  static thread_local std::string name;
  if (fd == 0 && std::strcmp(call, "read") == 0) return "read-stdin";
  if (fd == 1 && std::strcmp(call, "write") == 0) return "write-stdout";
  const char* kind = KindOf(fd);
  if (kind == nullptr) return nullptr;
  name = std::string(call) + "-" + kind;
  return name.c_str();
}

const char* OnPath(const char* call, int dir, const char* path) {
  return Watched(dir, path) ? call : nullptr;
}

const char* KindOfOpen(int flags) {
  const bool is_new =
      (flags & O_TMPFILE) == O_TMPFILE || ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0);
  return is_new ? "new" : (flags & O_DIRECTORY) != 0 ? "dir" : "file";
}

mode_t ModeOf(int flags, va_list args) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) return va_arg(args, mode_t);
  return 0;
}

template <typename Open>
int Opened(int dir, const char* path, int flags, Open open) {
  const bool watched = Watched(dir, path);
  if ((flags & O_TMPFILE) == O_TMPFILE && watched &&
      std::strcmp(Setting("PWMIGRATE_FAULT_NO_TMPFILE"), "1") == 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const char* kind = KindOfOpen(flags);
  const std::string name = std::string("open-") + kind;
  const int fd = Act(watched ? name.c_str() : nullptr, open);
  if (watched && fd >= 0 && fd < 4096) kinds[fd] = kind;
  return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return Opened(AT_FDCWD, path, flags,
                [&] { return Real<int(const char*, int, ...)>("open")(path, flags, mode); });
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return Opened(dir, path, flags, [&] {
    return Real<int(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
  });
}

int close(int fd) {
  const int result = Act(OnDescriptor("close", fd), [&] { return Real<int(int)>("close")(fd); });
  if (fd >= 0 && fd < 4096) kinds[fd] = nullptr;
  return result;
}

ssize_t read(int fd, void* buffer, size_t size) {
  return Act(OnDescriptor("read", fd),
             [&] { return Real<ssize_t(int, void*, size_t)>("read")(fd, buffer, size); });
}

ssize_t write(int fd, const void* buffer, size_t size) {
  return Act(OnDescriptor("write", fd),
             [&] { return Real<ssize_t(int, const void*, size_t)>("write")(fd, buffer, size); });
}

int fsync(int fd) {
  return Act(OnDescriptor("fsync", fd), [&] { return Real<int(int)>("fsync")(fd); });
}

int fstat(int fd, struct stat* info) {
  return Act(OnDescriptor("fstat", fd),
             [&] { return Real<int(int, struct stat*)>("fstat")(fd, info); });
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  return Act(OnDescriptor("ioctl", fd),
             [&] { return Real<int(int, unsigned long, ...)>("ioctl")(fd, request, argument); });
}

int stat(const char* path, struct stat* info) {
  return Act(OnPath("stat", AT_FDCWD, path),
             [&] { return Real<int(const char*, struct stat*)>("stat")(path, info); });
}

int lstat(const char* path, struct stat* info) {
  return Act(OnPath("lstat", AT_FDCWD, path),
             [&] { return Real<int(const char*, struct stat*)>("lstat")(path, info); });
}

int fstatat(int dir, const char* path, struct stat* info, int flags) {
  return Act(OnPath("fstatat", dir, path), [&] {
    return Real<int(int, const char*, struct stat*, int)>("fstatat")(dir, path, info, flags);
  });
}

int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* info) {
  return Act(OnPath("statx", dir, path), [&] {
    return Real<int(int, const char*, int, unsigned int, struct statx*)>("statx")(dir, path, flags,
                                                                                  mask, info);
  });
}

int faccessat(int dir, const char* path, int mode, int flags) {
  return Act(OnPath("faccessat", dir, path), [&] {
    return Real<int(int, const char*, int, int)>("faccessat")(dir, path, mode, flags);
  });
}

int fchmod(int fd, mode_t mode) {
  return Act(OnDescriptor("fchmod", fd),
             [&] { return Real<int(int, mode_t)>("fchmod")(fd, mode); });
}

int fchown(int fd, uid_t owner, gid_t group) {
  return Act(OnDescriptor("fchown", fd),
             [&] { return Real<int(int, uid_t, gid_t)>("fchown")(fd, owner, group); });
}

int flock(int fd, int operation) {
  return Act(OnDescriptor("flock", fd),
             [&] { return Real<int(int, int)>("flock")(fd, operation); });
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  return Act(OnPath("linkat", to_dir, to), [&] {
    return Real<int(int, const char*, int, const char*, int)>("linkat")(from_dir, from, to_dir, to,
                                                                        flags);
  });
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return Act(OnPath("rename", to_dir, to), [&] {
    return Real<int(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
  });
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  const char* name = (flags & RENAME_EXCHANGE) != 0 ? "rename-exchange" : "rename-noreplace";
  return Act(OnPath(name, to_dir, to), [&] {
    return Real<int(int, const char*, int, const char*, unsigned int)>("renameat2")(
        from_dir, from, to_dir, to, flags);
  });
}

int unlinkat(int dir, const char* path, int flags) {
  return Act(OnPath("unlink", dir, path),
             [&] { return Real<int(int, const char*, int)>("unlinkat")(dir, path, flags); });
}

ssize_t flistxattr(int fd, char* list, size_t size) {
  return Act(OnDescriptor("flistxattr", fd),
             [&] { return Real<ssize_t(int, char*, size_t)>("flistxattr")(fd, list, size); });
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
  return Act(OnDescriptor("fgetxattr", fd), [&] {
    return Real<ssize_t(int, const char*, void*, size_t)>("fgetxattr")(fd, name, value, size);
  });
}

int fremovexattr(int fd, const char* name) {
  return Act(OnDescriptor("fremovexattr", fd),
             [&] { return Real<int(int, const char*)>("fremovexattr")(fd, name); });
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  return Act(OnDescriptor("fsetxattr", fd), [&] {
    return Real<int(int, const char*, const void*, size_t, int)>("fsetxattr")(fd, name, value, size,
                                                                              flags);
  });
}

char* getcwd(char* buffer, size_t size) {
  char* result = nullptr;
  const int failed = Act("getcwd", [&] {
    result = Real<char*(char*, size_t)>("getcwd")(buffer, size);
    return result == nullptr ? -1 : 0;
  });
  return failed == 0 ? result : nullptr;
}

}  // extern "C"
