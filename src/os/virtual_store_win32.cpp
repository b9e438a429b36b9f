// Where UAC's file virtualization keeps its own copy of a file for old
// programs.
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

#include "os/paths.h"
#include "os/target_win32.h"

namespace pwmigrate::os {
namespace {

std::optional<std::string> KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR folder = nullptr;
  std::optional<std::string> path;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &folder))) {
    path = Utf8(folder);
  }
  ::CoTaskMemFree(folder);
  return path;
}

// The final path of a folder; nullopt when it cannot be opened.
std::optional<std::string> FinalFolder(Win32Calls& calls, const std::string& folder) {
  const Handle handle(calls, calls.Create(ExtendedPath(folder), 0, kShareAll, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!handle.valid()) return std::nullopt;
  return FinalPath(calls, handle.get());
}

// True when path is folder or lies below it, without regard to case.
bool IsWithin(const std::string& path, const std::string& folder) {
  const std::wstring a = Wide(path), b = Wide(folder);
  return a.size() >= b.size() &&
         ::CompareStringOrdinal(a.c_str(), static_cast<int>(b.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL &&
         (a.size() == b.size() || a[b.size()] == L'\\' || b.ends_with(L'\\'));
}

bool IsFile(Win32Calls& calls, const std::string& path) {
  const DWORD attributes = calls.Attributes(ExtendedPath(path));
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// UAC virtualizes writes of old 32-bit programs without a manifest to these
// folders; such a program then reads the copy in the user's VirtualStore.
std::optional<std::string> VirtualStoreCopyOf(Win32Calls& calls, const std::string& folder,
                                              const std::string& name) {
  if (folder.size() < 2 || folder[1] != ':') return std::nullopt;
  bool virtualized = false;
  for (const KNOWNFOLDERID& id :
       {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86, FOLDERID_Windows, FOLDERID_ProgramData}) {
    const std::optional<std::string> root = KnownFolder(id);
    const std::optional<std::string> final_root = root ? FinalFolder(calls, *root) : std::nullopt;
    if (final_root && IsWithin(folder, *final_root)) virtualized = true;
  }
  if (!virtualized) return std::nullopt;
  // "C:\Program Files (x86)\Quorvel" is "\Program Files (x86)\Quorvel" there.
  const std::string below = JoinPath(folder.substr(2), name);
  std::vector<std::string> stores;
  if (const std::optional<std::string> own = KnownFolder(FOLDERID_LocalAppData)) {
    stores.push_back(*own + "\\VirtualStore");
  }
  // Other users' copies, where this user may look.
  if (const std::optional<std::string> profiles = KnownFolder(FOLDERID_UserProfiles)) {
    std::vector<WIN32_FIND_DATAW> found;
    if (calls.List(ExtendedPath(*profiles + "\\*"), found)) {
      for (const WIN32_FIND_DATAW& entry : found) {
        const std::wstring_view name_found = entry.cFileName;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name_found != L"." &&
            name_found != L"..") {
          stores.push_back(*profiles + "\\" + Utf8(name_found) + "\\AppData\\Local\\VirtualStore");
        }
      }
    }
  }
  for (const std::string& store : stores) {
    if (IsFile(calls, store + below)) return store + below;
  }
  return std::nullopt;
}

}  // namespace pwmigrate::os
