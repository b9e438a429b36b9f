#include <windows.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "errors.h"
#include "os/files.h"
#include "os/win32_helpers.h"

namespace pwmigrate::os {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// The largest piece one ReadFile or WriteFile call is asked to move.
constexpr std::size_t kMaxChunk = 1 << 30;

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t Handle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The file at path opened with access (following links), as File; nullopt
// when nothing is there.
std::optional<File> Open(const std::string& path, DWORD access, DWORD flags) {
  const HANDLE handle =
      ::CreateFileA(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (IsNotFound(::GetLastError())) return std::nullopt;
    ThrowLastError("open", path);
  }
  return File(Handle(handle), path);
}

std::string FullPath(const std::string& path) {
  return TextOfSizedCall(
      [&](char* buffer, DWORD size) {
        return ::GetFullPathNameA(path.c_str(), size, buffer, nullptr);
      },
      "GetFullPathNameA", path);
}

}  // namespace

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::CloseHandle(Native(handle_));
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  if (handle_ != -1) ::CloseHandle(Native(handle_));
}

FileIdentity File::Identity() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(Native(handle_), &info)) {
    ThrowLastError("GetFileInformationByHandle", path_);
  }
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
          (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
          static_cast<std::int64_t>(
              (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
              info.ftLastWriteTime.dwLowDateTime)};
}

std::string File::ReadAll() {
  std::string bytes(4096, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(used * 2);
    const DWORD want = static_cast<DWORD>(std::min(bytes.size() - used, kMaxChunk));
    DWORD got = 0;
    if (!::ReadFile(Native(handle_), bytes.data() + used, want, &got, nullptr)) {
      ThrowLastError("read", path_);
    }
    if (got == 0) break;
    used += got;
  }
  bytes.resize(used);
  return bytes;
}

void File::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min(bytes.size(), kMaxChunk));
    DWORD written = 0;
    if (!::WriteFile(Native(handle_), bytes.data(), chunk, &written, nullptr)) {
      ThrowLastError("write", path_);
    }
    bytes.remove_prefix(written);
  }
}

void File::Flush() {
  if (!::FlushFileBuffers(Native(handle_))) ThrowLastError("flush", path_);
}

void File::GiveAttributes(const FileAttributes& attributes) {
  // ReplaceFileA carries these over itself; not every implementation does. A
  // file's attributes are set by name, and this file is open without sharing
  // only for writes, so the name serves.
  const DWORD kept = attributes.mode & kKeptAttributes;
  if (kept != 0 && !::SetFileAttributesA(path_.c_str(), kept)) {
    ThrowLastError("attributes of", path_);
  }
}

// Windows makes no file without a name (CreateUnnamed gives none).
bool File::GiveName(const std::string& path) {
  throw SystemError("name", path, ERROR_NOT_SUPPORTED);
}

void File::Close() {
  if (!::CloseHandle(Native(std::exchange(handle_, -1)))) ThrowLastError("close", path_);
}

std::optional<File> OpenForReading(const std::string& path) {
  // Without backup semantics a folder cannot be opened: it fails as unreadable.
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (IsNotFound(::GetLastError())) return std::nullopt;
    ThrowLastError("open", path);
  }
  File file(Handle(handle), path);
  if (::GetFileType(handle) != FILE_TYPE_DISK)
    throw SystemError("read", path, ERROR_INVALID_FUNCTION);
  return file;
}

std::optional<FileIdentity> IdentifyPath(const std::string& path) {
  const std::optional<File> file = Open(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  if (!file) return std::nullopt;
  return file->Identity();
}

// The replace and its temporary file need a folder to work in, so the path is
// made absolute; Wine's ReplaceFileA also fails on relative names.
std::string ResolveLinks(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return FullPath(path);
  }
  const HANDLE handle = ::CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError("open", path);
  const File link(Handle(handle), path);
  return TextOfSizedCall(
      [&](char* buffer, DWORD size) {
        return ::GetFinalPathNameByHandleA(handle, buffer, size,
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      },
      "GetFinalPathNameByHandleA", path);
}

std::optional<FileAttributes> AttributesForReplace(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (IsNotFound(::GetLastError())) return std::nullopt;
    ThrowLastError("attributes of", path);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw SystemError("write", path, ERROR_ACCESS_DENIED);
  if (attributes & FILE_ATTRIBUTE_READONLY) throw SystemError("write", path, ERROR_ACCESS_DENIED);
  // The replace needs only the folder's rights: ask the file's own.
  Open(path, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL);
  return FileAttributes{attributes, 0, 0, {}};
}

std::optional<File> CreateExclusive(const std::string& path) {
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return File(Handle(handle), path);
  if (::GetLastError() == ERROR_FILE_EXISTS) return std::nullopt;
  ThrowLastError("create", path);
}

std::optional<File> CreateUnnamed(const std::string&) { return std::nullopt; }

void MoveOver(const std::string& from, const std::string& to, bool replacing) {
  // ReplaceFileA keeps the original's attributes and security descriptor.
  const bool moved = replacing ? ::ReplaceFileA(to.c_str(), from.c_str(), nullptr,
                                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                               : ::MoveFileExA(from.c_str(), to.c_str(),
                                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!moved) ThrowLastError("replace", to);
}

// Windows has no call that flushes a folder; MoveOver asks for write-through
// where it can.
void FlushFolder(const std::string&) {}

void RemoveFile(const std::string& path) noexcept { ::DeleteFileA(path.c_str()); }

namespace {

// A console control handler runs on a thread of its own and knows no object,
// so what it shares with InterruptDeferral lives here; only one deferral is
// alive at a time, as only one replace runs at a time.
constexpr DWORD kNoEvent = ~DWORD{0};
std::atomic<DWORD> deferred_event{kNoEvent};
HANDLE deferral_over = nullptr;  // set while no deferral is alive; made once

BOOL WINAPI DeferInterrupt(DWORD event) {
  deferred_event = event;
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // Closing the window, logging off, shutting down: the process ends when this
  // returns, so it returns once the replace is done (Windows waits a few
  // seconds at most).
  ::WaitForSingleObject(deferral_over, INFINITE);
  return FALSE;
}

}  // namespace

InterruptDeferral::InterruptDeferral() {
  if (deferral_over == nullptr) deferral_over = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (deferral_over == nullptr) return;
  ::ResetEvent(deferral_over);
  deferred_event = kNoEvent;
  if (::SetConsoleCtrlHandler(DeferInterrupt, TRUE)) held_ = 1;
}

InterruptDeferral::~InterruptDeferral() {
  if (held_ == 0) return;
  ::SetConsoleCtrlHandler(DeferInterrupt, FALSE);
  ::SetEvent(deferral_over);
  // What the console's own handling of Ctrl-C and Ctrl-Break does.
  const DWORD event = deferred_event.exchange(kNoEvent);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

std::optional<File> LockFolder(const std::string& folder) {
  // A lock file that nobody else may open, gone when the process ends.
  const std::string path = folder + "\\.pwmigrate.lock";
  const HANDLE handle =
      ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return File(Handle(handle), path);
  if (::GetLastError() == ERROR_SHARING_VIOLATION)
    throw SystemError("lock", folder, ERROR_SHARING_VIOLATION);
  // A folder where no file can be made gives no lock: the run goes on without.
  return std::nullopt;
}

}  // namespace pwmigrate::os
