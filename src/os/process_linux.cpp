#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "os/code_page.h"
#include "os/patience.h"
#include "os/process.h"
#include "os/syscall_linux.h"

namespace pwmigrate::os {

const char kPathSeparator = '/';
const std::optional<unsigned long> kInterruptExitCode;

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<FolderNameProblem> EnterFolder(const std::string& folder) {
  if (RetryInterrupted([&] { return ::chdir(folder.c_str()); }) != 0) {
    throw SystemErrorOf("chdir", folder, errno, Access::kRead);
  }
  return std::nullopt;
}

void KeepMemoryOutOfDumps() noexcept {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  // Also stops a core_pattern pipe, which ignores the size limit, and other
  // users' debuggers.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void FailWritesPastTheSizeLimit() noexcept { ::signal(SIGXFSZ, SIG_IGN); }

std::string WorkingFolder() {
  for (std::vector<char> buffer(256);; buffer.resize(buffer.size() * 2)) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE && errno != EINTR) {
      throw SystemError("getcwd", ".", errno, Cause::kFolderUnreadable);
    }
  }
}

std::string SystemErrorText(int code) {
  const char* name = ::strerrorname_np(code);
  return name != nullptr ? name : "errno " + std::to_string(code);
}

Cause CauseOf(int code, Access access) {
  switch (code) {
    case EACCES:
    case EPERM:
      return access == Access::kRead ? Cause::kCannotRead : Cause::kCannotWrite;
    case EROFS:
      return Cause::kReadOnlyFileSystem;
    case ENOSPC:
      return Cause::kDiskFull;
    case EDQUOT:
      return Cause::kQuotaExceeded;
    case EFBIG:
      return Cause::kFileTooLarge;
    case EIO:
      return Cause::kIoError;
    case ENAMETOOLONG:
      return Cause::kNameTooLong;
    case ENOMEM:
      return Cause::kOutOfMemory;
    case ESTALE:
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNRESET:
    case ECONNREFUSED:
    case ENOMEDIUM:
      return Cause::kNetwork;
    case EMFILE:
    case ENFILE:
      return Cause::kTooManyOpenFiles;
    // A lease on the file, or a busy network file system.
    case EAGAIN:
      return Cause::kInUse;
    case EISDIR:
      return Cause::kNotAFile;
    default:
      return Cause::kOther;
  }
}

namespace {

LocalTime FromSeconds(time_t seconds) {
  tm parts{};
  ::localtime_r(&seconds, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace

LocalTime LocalTimeOf(std::int64_t modified) {
  return FromSeconds(static_cast<time_t>(modified / 1'000'000'000));
}

LocalTime LocalTimeNow() { return FromSeconds(::time(nullptr)); }

std::string ExecutableFileName() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return "pwmigrate";
  const std::string full(path, static_cast<std::size_t>(length));
  return DisplayPath(full.substr(full.find_last_of('/') + 1)).utf8;
}

std::uintptr_t OffsetInExecutable(const void* address) {
  if (address == nullptr) return 0;
  std::uintptr_t load_address = 0;
  // The first object the loader reports is the executable itself.
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
        return 1;
      },
      &load_address);
  return reinterpret_cast<std::uintptr_t>(address) - load_address;
}

std::uint64_t UnforeseeableNumber() {
  std::uint64_t number = 0;
  if (::getrandom(&number, sizeof number, 0) == sizeof number) return number;
  // A kernel without getrandom (before 3.17).
  std::random_device random;
  return (static_cast<std::uint64_t>(random()) << 32) | random();
}

}  // namespace pwmigrate::os
