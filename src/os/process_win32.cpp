#include <windows.h>
// After windows.h.
#include <bcrypt.h>
#include <shellapi.h>

#include <random>

#include "os/code_page.h"
#include "os/folder_name_win32.h"
#include "os/patience.h"
#include "os/process.h"
#include "os/win32_calls.h"
#include "os/win32_helpers.h"

// Kernel32's, as Microsoft documents it (werapi.h of MinGW-w64 does not
// compile on its own).
extern "C" HRESULT WINAPI WerSetFlags(DWORD flags);

namespace pwmigrate::os {
namespace {

// WER_FAULT_REPORTING_FLAG_NOHEAP, as Microsoft documents it.
constexpr DWORD kWerNoHeap = 1;

}  // namespace

const char kPathSeparator = '\\';
// Not STATUS_CONTROL_C_EXIT, the system's own: cmd shows it as -1073741510,
// which `if errorlevel 1` takes for a success. 130 is what a shell shows for
// Ctrl-C on Linux.
const std::optional<unsigned long> kInterruptExitCode = 130;

std::vector<std::string> CommandLineArguments(int, char**) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) return arguments;
  try {
    for (int i = 1; i < count; ++i) arguments.push_back(Utf8(wide[i]));
  } catch (const SystemError&) {
    // An argument that is no Unicode text: shown as '?', refused as unknown.
    arguments.emplace_back("?");
  }
  ::LocalFree(wide);
  return arguments;
}

namespace {

// The folder EnterFolder entered; empty while none was.
std::string& Entered() {
  static std::string folder;
  return folder;
}

std::string CurrentFolderOfProcess() {
  try {
    return Utf8(TextOfSizedCall(
        [](wchar_t* buffer, DWORD size) { return ::GetCurrentDirectoryW(size, buffer); },
        "GetCurrentDirectoryW", "."));
  } catch (const SystemError& e) {
    throw SystemError(e.operation(), e.path(), e.code(), Cause::kFolderUnreadable);
  }
}

}  // namespace

std::optional<FolderNameProblem> EnterFolder(const std::string& folder) {
  const std::wstring wide = Wide(folder);
  if (std::optional<FolderNameProblem> problem = ProblemOfFolderName(wide)) {
    if (problem->kind == FolderNameProblem::Kind::kDriveRelative) {
      // Only to name it: the system keeps each drive's current folder.
      const std::wstring meant = TextOfSizedCall(
          [&](wchar_t* buffer, DWORD size) {
            return ::GetFullPathNameW(wide.c_str(), size, buffer, nullptr);
          },
          "GetFullPathNameW", folder);
      problem->shown = Utf8(ResolvedFolder(meant, meant));
    }
    return problem;
  }
  const std::string resolved = Utf8(ResolvedFolder(wide, Wide(CurrentFolderOfProcess())));
  // Opened as the current-folder call opens a folder, and never closed: it
  // keeps the folder from being renamed or removed for the rest of the run.
  Win32Calls calls;
  const HANDLE held = calls.Create(ExtendedPath(resolved), FILE_TRAVERSE | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS);
  if (held == INVALID_HANDLE_VALUE) ThrowLastError("CreateFileW", resolved, Access::kRead);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!calls.GetInformation(held, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    calls.Close(held);
    throw SystemError("open", resolved, ERROR_DIRECTORY, Cause::kNotAFile);
  }
  Entered() = resolved;
  return std::nullopt;
}

void KeepMemoryOutOfDumps() noexcept {
  // An error report of a crash carries no heap, where the passwords are.
  ::WerSetFlags(kWerNoHeap);
  // And no dialog that keeps the process, and its memory, alive.
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

void FailWritesPastTheSizeLimit() noexcept {}

std::string WorkingFolder() { return Entered().empty() ? CurrentFolderOfProcess() : Entered(); }

std::string SystemErrorText(int code) {
  char buffer[512] = {};
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "unknown error" : text;
}

Cause CauseOf(int code, Access access) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return access == Access::kRead ? Cause::kCannotRead : Cause::kCannotWrite;
    case ERROR_INVALID_OWNER:
      return Cause::kOwnerCannotBeSet;
    case kErrorFileReadOnly:
      return Cause::kReadOnly;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DELETE_PENDING:
      return Cause::kInUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Cause::kDiskFull;
    case kErrorDiskQuotaExceeded:
      return Cause::kQuotaExceeded;
    case ERROR_FILE_TOO_LARGE:
      return Cause::kFileTooLarge;
    case ERROR_WRITE_PROTECT:
      return Cause::kReadOnlyFileSystem;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
      return Cause::kIoError;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return Cause::kNameTooLong;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return Cause::kOutOfMemory;
    case ERROR_NETNAME_DELETED:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_SEM_TIMEOUT:
      return Cause::kNetwork;
    case ERROR_TOO_MANY_OPEN_FILES:
      return Cause::kTooManyOpenFiles;
    case ERROR_DIRECTORY:
      return Cause::kNotAFile;
    default:
      return Cause::kOther;
  }
}

namespace {

LocalTime FromSystemTime(const SYSTEMTIME& time) {
  return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

}  // namespace

LocalTime LocalTimeOf(std::int64_t modified) {
  const auto ticks = static_cast<std::uint64_t>(modified);
  const FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME universal{}, local{};
  if (!::FileTimeToSystemTime(&file, &universal) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
    return {};
  }
  return FromSystemTime(local);
}

LocalTime LocalTimeNow() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  return FromSystemTime(local);
}

std::string ExecutableFileName() {
  // GetModuleFileNameW cuts the name instead of telling the size it needs.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "pwmigrate.exe";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  try {
    return Utf8(path.substr(path.find_last_of(L"\\/") + 1));
  } catch (const SystemError&) {
    return "pwmigrate.exe";
  }
}

std::uintptr_t OffsetInExecutable(const void* address) {
  if (address == nullptr) return 0;
  return reinterpret_cast<std::uintptr_t>(address) -
         reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr));
}

std::uint64_t UnforeseeableNumber() {
  std::uint64_t number = 0;
  if (BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&number), sizeof number,
                                       BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return number;
  }
  std::random_device random;
  return (static_cast<std::uint64_t>(random()) << 32) | random();
}

}  // namespace pwmigrate::os
