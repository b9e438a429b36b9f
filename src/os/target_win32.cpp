// os::Target on Windows: the settings file resolved once into the final path
// of what its name opens (a link of any kind followed, as Windows follows
// it), its folder held so that it cannot be renamed, the lock file in it, and
// every read through them.
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "os/paths.h"
#include "os/retry.h"
#include "os/target_win32.h"

namespace pwmigrate::os {
namespace {

constexpr const char* kLockName = ".pwmigrate.lock";

[[noreturn]] void Changed(const std::string& path) {
  throw SystemError("resolve", path, 0, Cause::kChangedDuringRun);
}

HANDLE OpenExisting(const std::string& path, DWORD access, DWORD share, DWORD flags) {
  return ::CreateFileW(ExtendedPath(path).c_str(), access, share, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

BY_HANDLE_FILE_INFORMATION Information(HANDLE handle, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    ThrowLastError("GetFileInformationByHandle", path, Access::kRead);
  }
  return info;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.file == b.file;
}

// The final path of what handle opened, names as stored, without the "\\?\"
// prefix; nullopt where the system cannot tell one (some drivers).
std::optional<std::string> FinalPath(HANDLE handle) {
  try {
    return PlainPath(TextOfSizedCall(
        [&](wchar_t* buffer, DWORD size) {
          return ::GetFinalPathNameByHandleW(handle, buffer, size,
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        },
        "GetFinalPathNameByHandleW", ""));
  } catch (const SystemError&) {
    return std::nullopt;
  }
}

// The lock: a file that nobody else may open, deleted when the process ends
// however it ends. A lock that cannot be taken is never run without: another
// run holds it (a sharing violation), or a lock file is there that this user
// may not open (another operator's, or one being deleted as the last run
// ends: waited for), or the folder takes no new file.
void Lock(Target::State& state, const Target::Place& place) {
  const std::string path = JoinPath(place.folder, kLockName);
  const std::wstring wide = ExtendedPath(path);
  Patience patience;
  for (;;) {
    state.lock = ScopedHandle(
        ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (state.lock.valid()) return;
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      throw SystemError("lock", place.folder, static_cast<int>(error), Cause::kSecondRun);
    }
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if ((error == ERROR_ACCESS_DENIED || error == ERROR_DELETE_PENDING) &&
        attributes != INVALID_FILE_ATTRIBUTES) {
      // The last run's lock file, deleted as that run ends, goes in a
      // moment; another user's, or a folder of that name, does not.
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) && patience.Again(static_cast<int>(error))) {
        continue;
      }
      throw SystemError("lock", path, static_cast<int>(error), Cause::kLockUnavailable);
    }
    // Nothing is there to go away: the folder takes no new file.
    throw Failure("lock in", error == ERROR_ACCESS_DENIED ? place.folder : path,
                  static_cast<int>(error), Access::kWrite);
  }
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

// The final path of a folder; nullopt when it cannot be opened.
std::optional<std::string> FinalFolder(const std::string& folder) {
  const ScopedHandle handle(OpenExisting(folder, 0, kShareAll, FILE_FLAG_BACKUP_SEMANTICS));
  if (!handle.valid()) return std::nullopt;
  return FinalPath(handle.get());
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

Target::Target(const std::string& path)
    : place_(Place::Of(path)), state_(std::make_unique<State>()) {
  State& state = *state_;
  Place& place = place_;
  const std::wstring wide = ExtendedPath(path);
  // Follows every link, of any kind, as Windows (and the product) would.
  ScopedHandle file(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    if (!IsNotFound(error)) {
      throw Failure("open", path, static_cast<int>(error), Access::kRead);
    }
    // Something at the name that leads nowhere: a link whose target is gone
    // (a share that is not mounted) must not read as "no users".
    if (::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
      throw SystemError("open", path, static_cast<int>(error), Cause::kDanglingLink);
    }
    return;  // no file, so nothing to write and nothing to lock
  }
  const BY_HANDLE_FILE_INFORMATION info = Information(file.get(), path);
  state.resolved = IdentityOf(info);
  state.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The file really written is where the name led, whatever kind of link
  // led there, also one Windows marks with no attribute (a server's link on a
  // share, a Unix link under Wine): its final path, where that names this
  // very file (Wine gives "x\\" for a folder "x.").
  if (const std::optional<std::string> final_path = FinalPath(file.get())) {
    const ScopedHandle there(
        OpenExisting(*final_path, FILE_READ_ATTRIBUTES, kShareAll, FILE_FLAG_BACKUP_SEMANTICS));
    if (there.valid() &&
        SameFile(IdentityOf(Information(there.get(), *final_path)), state.resolved)) {
      place.file = *final_path;
      place.folder = FolderOf(*final_path);
      place.name = NameOf(*final_path);
    }
  }
  file = ScopedHandle();
  state.folder_handle =
      ScopedHandle(OpenExisting(place.folder, FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_BACKUP_SEMANTICS));
  // Still the same file at that name, now that the folder is held.
  const ScopedHandle again(OpenExisting(place.file, FILE_READ_ATTRIBUTES, kShareAll,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
  if (!again.valid() ||
      !SameFile(IdentityOf(Information(again.get(), place.file)), state.resolved)) {
    Changed(path);
  }
  state.exists = true;
  Lock(state, place);
}

Target::~Target() = default;

bool Target::locked() const { return state_->lock.valid(); }

std::optional<FileContent> Target::ReadName(const std::string& name, bool beside,
                                            Patience& patience) {
  const State& state = *state_;
  const Place& place = place_;
  if (!beside && !state.exists) return std::nullopt;
  if (!beside && state.directory) {
    throw SystemError("read", place.file, ERROR_DIRECTORY, Cause::kNotAFile);
  }
  const std::string path = JoinPath(place.folder, name);
  // Reading must not block the product or a scanner; another program's hold
  // on the file is waited out.
  const ScopedHandle file(WithPatience(patience, [&] {
    const HANDLE handle = OpenExisting(path, GENERIC_READ, kShareAll, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE && !IsNotFound(::GetLastError())) {
      ThrowLastError("open", path, Access::kRead);
    }
    return handle;
  }));
  if (!file.valid()) {
    if (!beside) Changed(place.path);
    return std::nullopt;
  }
  const BY_HANDLE_FILE_INFORMATION before = Information(file.get(), path);
  if (before.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (!beside) Changed(place.path);
    throw SystemError("read", path, ERROR_CANT_ACCESS_FILE, Cause::kNotAFile);
  }
  if ((before.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      ::GetFileType(file.get()) != FILE_TYPE_DISK) {
    throw SystemError("read", path, ERROR_DIRECTORY, Cause::kNotAFile);
  }
  if (!beside && !SameFile(IdentityOf(before), state.resolved)) Changed(place.path);
  if (beside && before.nNumberOfLinks > 1) {
    throw SystemError("read", path, ERROR_TOO_MANY_LINKS, Cause::kHardLinks);
  }
  FileContent content;
  content.bytes.resize(4096);
  std::size_t used = 0;
  for (;;) {
    if (used == content.bytes.size()) content.bytes.resize(used * 2);
    const DWORD want = static_cast<DWORD>(std::min(content.bytes.size() - used, kMaxChunk));
    DWORD got = 0;
    // A range that another program has locked is waited out.
    WithPatience(patience, [&] {
      if (!::ReadFile(file.get(), content.bytes.data() + used, want, &got, nullptr)) {
        ThrowLastError("read", path, Access::kRead);
      }
    });
    if (got == 0) break;
    used += got;
  }
  content.bytes.resize(used);
  content.identity = IdentityOf(Information(file.get(), path));
  if (content.identity != IdentityOf(before)) Changed(place.path);
  return content;
}

void Target::RemoveLeftovers() noexcept {
  if (!locked()) return;
  try {
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        ::FindFirstFileExW(ExtendedPath(JoinPath(place_.folder, ".pwmigrate-*.tmp")).c_str(),
                           FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> leftovers;
    do {
      if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
          IsTemporaryName(Utf8(found.cFileName))) {
        leftovers.push_back(Utf8(found.cFileName));
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    for (const std::string& name : leftovers) {
      ::DeleteFileW(ExtendedPath(JoinPath(place_.folder, name)).c_str());
    }
  } catch (const std::exception&) {
    // What could not be listed stays for a later run.
  }
}

std::unique_ptr<ReplaceSteps> Target::Steps(const WriteSpec& spec) {
  return WindowsReplaceSteps(place_, spec, state_->calls);
}

// UAC virtualizes writes of old 32-bit programs without a manifest to these
// folders; such a program then reads the copy in the user's VirtualStore.
std::optional<std::string> VirtualStoreCopy(const std::string& folder, const std::string& name) {
  if (folder.size() < 2 || folder[1] != ':') return std::nullopt;
  bool virtualized = false;
  for (const KNOWNFOLDERID& id :
       {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86, FOLDERID_Windows, FOLDERID_ProgramData}) {
    const std::optional<std::string> root = KnownFolder(id);
    const std::optional<std::string> final_root = root ? FinalFolder(*root) : std::nullopt;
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
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        ::FindFirstFileExW(ExtendedPath(*profiles + "\\*").c_str(), FindExInfoBasic, &found,
                           FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring_view entry = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && entry != L"." &&
            entry != L"..") {
          stores.push_back(*profiles + "\\" + Utf8(entry) + "\\AppData\\Local\\VirtualStore");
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
