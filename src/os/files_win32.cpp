#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "os/files.h"
#include "os/retry_win32.h"
#include "os/win32_helpers.h"

namespace pwmigrate::os {
namespace {

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t Handle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// The file at path opened with access, links followed; nullopt when nothing
// is there. Another program's hold is waited out.
std::optional<ScopedHandle> Open(const std::string& path, DWORD access, DWORD flags) {
  const std::wstring wide = ExtendedPath(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (RetryTransient([&] {
        handle =
            ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
        return handle != INVALID_HANDLE_VALUE;
      })) {
    return ScopedHandle(handle);
  }
  if (IsNotFound(::GetLastError())) return std::nullopt;
  ThrowLastError("open", path);
}

FileIdentity IdentityOfHandle(HANDLE handle, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    ThrowLastError("GetFileInformationByHandle", path);
  }
  return IdentityOf(info);
}

// The final path of what is at path, links followed and names as stored,
// without the "\\?\" prefix; nullopt when nothing is there.
std::optional<std::string> FinalPath(const std::string& path) {
  const std::optional<ScopedHandle> handle = Open(path, 0, FILE_FLAG_BACKUP_SEMANTICS);
  if (!handle) return std::nullopt;
  return PlainPath(TextOfSizedCall(
      [&](wchar_t* buffer, DWORD size) {
        return ::GetFinalPathNameByHandleW(handle->get(), buffer, size,
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      },
      "GetFinalPathNameByHandleW", path));
}

std::optional<std::string> KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR folder = nullptr;
  std::optional<std::string> path;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &folder))) {
    path = Utf8(folder);
  }
  ::CoTaskMemFree(folder);
  return path;
}

// True when path is folder or lies below it, without regard to case.
bool IsWithin(const std::string& path, const std::string& folder) {
  const std::wstring a = Wide(path), b = Wide(folder);
  return a.size() >= b.size() &&
         ::CompareStringOrdinal(a.c_str(), static_cast<int>(b.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL &&
         (a.size() == b.size() || a[b.size()] == L'\\' || b.ends_with(L'\\'));
}

bool IsFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(ExtendedPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

File::~File() {
  if (handle_ != -1) ::CloseHandle(Native(handle_));
}

FileIdentity File::Identity() const { return IdentityOfHandle(Native(handle_), path_); }

std::string File::ReadAll() {
  std::string bytes(4096, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(used * 2);
    const DWORD want = static_cast<DWORD>(std::min(bytes.size() - used, kMaxChunk));
    DWORD got = 0;
    // A range that another program has locked is waited out.
    if (!RetryTransient([&] {
          return ::ReadFile(Native(handle_), bytes.data() + used, want, &got, nullptr) != FALSE;
        })) {
      ThrowLastError("read", path_);
    }
    if (got == 0) break;
    used += got;
  }
  bytes.resize(used);
  return bytes;
}

std::optional<File> OpenForReading(const std::string& path) {
  // Does not follow a link: tells a folder and a link that leads nowhere
  // before an open could take them for a file held by someone else.
  const DWORD attributes = ::GetFileAttributesW(ExtendedPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (IsNotFound(::GetLastError())) return std::nullopt;
    ThrowLastError("open", path);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    throw SystemError("read", path, ERROR_DIRECTORY, Cause::kNotAFile);
  }
  std::optional<ScopedHandle> handle = Open(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
  if (!handle) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      throw SystemError("open", path, ERROR_FILE_NOT_FOUND, Cause::kDanglingLink);
    }
    return std::nullopt;  // gone meanwhile
  }
  if (::GetFileType(handle->get()) != FILE_TYPE_DISK) {
    throw SystemError("read", path, ERROR_INVALID_FUNCTION, Cause::kNotAFile);
  }
  return File(Handle(handle->Release()), path);
}

std::optional<FileIdentity> IdentifyPath(const std::string& path) {
  const std::optional<ScopedHandle> handle =
      Open(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
  if (!handle) return std::nullopt;
  return IdentityOfHandle(handle->get(), path);
}

std::string ResolveLinks(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(ExtendedPath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (std::optional<std::string> final_path = FinalPath(path)) return *final_path;
    throw SystemError("open", path, ERROR_FILE_NOT_FOUND, Cause::kDanglingLink);
  }
  return PlainPath(ExtendedPath(path));
}

// UAC virtualizes writes of old 32-bit programs without a manifest to these
// folders; such a program then reads the copy in the user's VirtualStore.
std::optional<std::string> VirtualStoreCopy(const std::string& path) {
  const std::optional<std::string> folder = FinalPath(FolderOf(path));
  if (!folder || folder->size() < 2 || (*folder)[1] != ':') return std::nullopt;
  bool virtualized = false;
  for (const KNOWNFOLDERID& id :
       {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86, FOLDERID_Windows, FOLDERID_ProgramData}) {
    const std::optional<std::string> root = KnownFolder(id);
    const std::optional<std::string> final_root = root ? FinalPath(*root) : std::nullopt;
    if (final_root && IsWithin(*folder, *final_root)) virtualized = true;
  }
  if (!virtualized) return std::nullopt;
  // "C:\Program Files (x86)\Quorvel" is "\Program Files (x86)\Quorvel" there.
  const std::string below = folder->substr(2) + "\\" + path.substr(path.find_last_of('\\') + 1);
  std::vector<std::string> stores;
  if (const std::optional<std::string> own = KnownFolder(FOLDERID_LocalAppData)) {
    stores.push_back(*own + "\\VirtualStore");
  }
  // Other users' copies, where this user may look.
  if (const std::optional<std::string> profiles = KnownFolder(FOLDERID_UserProfiles)) {
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        ::FindFirstFileExW(ExtendedPath(*profiles + "\\*").c_str(), FindExInfoBasic, &found,
                           FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring_view name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..") {
          stores.push_back(*profiles + "\\" + Utf8(name) + "\\AppData\\Local\\VirtualStore");
        }
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
  }
  for (const std::string& store : stores) {
    if (IsFile(store + below)) return store + below;
  }
  return std::nullopt;
}

}  // namespace pwmigrate::os
