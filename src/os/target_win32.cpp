// os::Target on Windows: the settings file resolved once into the final path
// of what its name opens (a link of any kind followed, as Windows follows
// it), its folder held so that it cannot be renamed, the lock file in it, and
// every read through them. Every call goes through the seam
// (os/win32_calls.h). The folder the run works in needs no handle of its
// own: Windows keeps a process's current folder from being renamed or
// removed, and EnterFolder holds the one it enters (os/process.h).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "os/paths.h"
#include "os/patience.h"
#include "os/read_to_end.h"
#include "os/target_last_states.h"
#include "os/target_win32.h"
#include "os/who_may_write_win32.h"

namespace pwmigrate::os {
namespace {

constexpr const char* kLockName = ".pwmigrate.lock";

[[noreturn]] void Changed(const std::string& path) {
  throw SystemError("resolve", path, 0, Cause::kChangedDuringRun);
}

HANDLE OpenExisting(Win32Calls& calls, const std::string& path, DWORD access, DWORD share,
                    DWORD flags) {
  return calls.Create(ExtendedPath(path), access, share, nullptr, OPEN_EXISTING, flags);
}

BY_HANDLE_FILE_INFORMATION Information(Win32Calls& calls, HANDLE handle, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!calls.GetInformation(handle, &info)) {
    ThrowLastError("GetFileInformationByHandle", path, Access::kRead);
  }
  return info;
}

FileIdentity Identity(Win32Calls& calls, HANDLE handle, const std::string& path) {
  return IdentityOf(calls, handle, Information(calls, handle, path));
}

// The owner and DACL of what handle opened (with READ_CONTROL).
Protection ProtectionOfHandle(Win32Calls& calls, HANDLE handle, const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (const DWORD error = calls.GetSecurity(
          handle, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &descriptor)) {
    throw SystemErrorOf("GetSecurityInfo", path, static_cast<int>(error), Access::kRead);
  }
  return ProtectionOf(descriptor);
}

// True where the folder lists the file at path: also one being deleted,
// whose attributes may no longer be had.
bool FolderLists(Win32Calls& calls, const std::string& path) {
  std::vector<WIN32_FIND_DATAW> found;
  return calls.List(ExtendedPath(path), found) && !found.empty();
}

// The lock: a file that nobody else may open, deleted when the process ends
// however it ends. A lock that cannot be taken is never run without: another
// run holds it (a sharing violation), a folder stands at its name, a lock
// file is there that this user may not open (the last run's, being deleted
// as it ends, waited for with patience; or another operator's), or the
// folder takes no new file.
void Lock(Win32Calls& calls, Handle& lock, const std::string& folder, Patience& patience) {
  const std::string path = JoinPath(folder, kLockName);
  const std::wstring wide = ExtendedPath(path);
  for (;;) {
    lock = Handle(calls, calls.Create(wide, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE));
    if (lock.valid()) return;
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      throw SystemError("lock", folder, static_cast<int>(error), Cause::kSecondRun);
    }
    const DWORD attributes = calls.Attributes(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      throw SystemError("lock", path, static_cast<int>(error), Cause::kLockIsFolder);
    }
    if ((error == ERROR_ACCESS_DENIED || error == ERROR_DELETE_PENDING) &&
        (attributes != INVALID_FILE_ATTRIBUTES || FolderLists(calls, path))) {
      // The last run's lock file, deleted as that run ends, goes in a
      // moment; another user's does not.
      if (patience.PausedForAnotherTry(
              SystemError("lock", path, static_cast<int>(error), Cause::kLockFileLeft))) {
        continue;
      }
      throw SystemError("lock", path, static_cast<int>(error), Cause::kLockUnavailable);
    }
    // Nothing is there to go away: the folder takes no new file.
    throw SystemErrorOf("lock in", error == ERROR_ACCESS_DENIED ? folder : path,
                        static_cast<int>(error), Access::kWrite);
  }
}

// Opens the file at path to read, sharing everything, not following a link;
// INVALID_HANDLE_VALUE where nothing is there. Another program's hold is
// waited out; a folder at the name, which Windows refuses as access
// denied, is no file.
HANDLE OpenToRead(Win32Calls& calls, const std::string& path, DWORD access, Patience& patience) {
  return WithPatience(patience, [&] {
    const HANDLE handle =
        OpenExisting(calls, path, access, kShareAll, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    const DWORD error = ::GetLastError();
    if (IsNotFound(error)) return handle;
    if (error == ERROR_ACCESS_DENIED) {
      const DWORD attributes = calls.Attributes(ExtendedPath(path));
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        throw SystemError("read", path, static_cast<int>(error), Cause::kNotAFile);
      }
    }
    throw SystemErrorOf("open", path, static_cast<int>(error), Access::kRead);
  });
}

// Every byte of the file open at handle, whose information was `before`; the
// file must not change while it is read. A range that another program has
// locked is waited out.
FileContent ReadAll(Win32Calls& calls, HANDLE handle, const BY_HANDLE_FILE_INFORMATION& before,
                    const std::string& path, const std::string& changed_path, Patience& patience) {
  FileContent content;
  content.bytes = ReadToEnd(path, ERROR_NOT_ENOUGH_MEMORY, [&](char* buffer, std::size_t room) {
    const DWORD want = static_cast<DWORD>(std::min(room, kMaxChunk));
    DWORD got = 0;
    WithPatience(patience, [&] {
      if (!calls.Read(handle, buffer, want, &got)) ThrowLastError("read", path, Access::kRead);
    });
    return std::size_t{got};
  });
  content.identity = Identity(calls, handle, path);
  if (content.identity != IdentityOf(calls, handle, before)) Changed(changed_path);
  return content;
}

}  // namespace

std::optional<std::string> FinalPath(Win32Calls& calls, HANDLE handle) {
  std::wstring path;
  if (!calls.FinalPath(handle, path)) return std::nullopt;
  try {
    return PlainPath(path);
  } catch (const SystemError&) {
    return std::nullopt;
  }
}

std::string ReparseKind(DWORD tag) {
  constexpr DWORD kCloud = 0x9000001A;  // IO_REPARSE_TAG_CLOUD, its 16 variants in bits 12-15
  constexpr DWORD kDedup = 0x80000013;  // IO_REPARSE_TAG_DEDUP
  constexpr DWORD kWof = 0x80000017;    // IO_REPARSE_TAG_WOF
  if ((tag & 0xFFFF0FFF) == kCloud) return "ein Cloud-Platzhalter (etwa von OneDrive)";
  if (tag == kDedup) return "eine Datei der Datendeduplizierung";
  if (tag == kWof) return "eine mit compact komprimierte Datei";
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(tag));
  return std::string("ein Analysepunkt mit dem Tag ") + hex;
}

void CheckNoReparsePoint(Win32Calls& calls, HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info,
                         const std::string& path, const std::string& changed_path) {
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return;
  DWORD tag = 0;
  // A name surrogate (bit 29) is a link of some kind: symbolic link,
  // junction, a WSL link.
  if (!calls.ReparseTag(handle, &tag) || (tag & 0x20000000) != 0) Changed(changed_path);
  throw SystemError("open", path, ERROR_CANT_ACCESS_FILE, Cause::kReparsePoint, ReparseKind(tag));
}

Target::Target(CurrentFolder, const std::string& current_path, const std::string& name,
               Patience& patience)
    : Target(JoinPath(current_path, name), std::make_unique<SystemState>(), &patience) {}

Target::Target(const std::string& path) : Target(path, std::make_unique<SystemState>()) {}

Target::Target(const std::string& path, std::unique_ptr<SystemState> state, Patience* patience)
    : paths_{path, path, FolderOf(path), NameOf(path)},
      state_(std::move(state)),
      last_states_(std::make_unique<LastStates>()) {
  Patience without_note;
  Resolve(patience != nullptr ? *patience : without_note);
}

void Target::Resolve(Patience& patience) {
  SystemState& state = *state_;
  Win32Calls& calls = state.calls;
  Paths& paths = paths_;
  const std::wstring wide = ExtendedPath(paths.path);
  // Follows every link, of any kind, as Windows (and the product) would.
  Handle file(calls, calls.Create(wide, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    if (!IsNotFound(error))
      throw SystemErrorOf("open", paths.path, static_cast<int>(error), Access::kRead);
    // Something at the name that leads nowhere: a link whose target is gone
    // (a share that is not mounted) must not read as "no users".
    if (calls.Attributes(wide) != INVALID_FILE_ATTRIBUTES) {
      throw SystemError("open", paths.path, static_cast<int>(error), Cause::kDanglingLink);
    }
    return;  // no file, so nothing to write and nothing to lock
  }
  const BY_HANDLE_FILE_INFORMATION info = Information(calls, file.get(), paths.path);
  state.resolved = IdentityOf(calls, file.get(), info);
  state.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The file really written is where the name led, whatever kind of link
  // led there, also one Windows marks with no attribute (a server's link on a
  // share, a Unix link under Wine): its final path, where that names this
  // very file (Wine gives "x\\" for a folder "x.").
  if (const std::optional<std::string> final_path = FinalPath(calls, file.get())) {
    const Handle there(calls, OpenExisting(calls, *final_path, FILE_READ_ATTRIBUTES, kShareAll,
                                           FILE_FLAG_BACKUP_SEMANTICS));
    if (there.valid() && Identity(calls, there.get(), *final_path).SameFileAs(state.resolved)) {
      paths.file = *final_path;
      paths.folder = FolderOf(*final_path);
      paths.name = NameOf(*final_path);
    }
  }
  file = Handle(calls, INVALID_HANDLE_VALUE);
  state.folder =
      Handle(calls, OpenExisting(calls, paths.folder, FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_BACKUP_SEMANTICS));
  // The lock before the file is looked at again: another run's replace under
  // way is then told as that run, never as a change by another program.
  Lock(calls, state.lock, paths.folder, patience);
  // Still the same file at that name, now that the folder is held.
  const Handle again(calls,
                     OpenExisting(calls, paths.file, FILE_READ_ATTRIBUTES, kShareAll,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
  if (!again.valid() || !Identity(calls, again.get(), paths.file).SameFileAs(state.resolved)) {
    Changed(paths.path);
  }
  state.exists = true;
}

Target::~Target() = default;

std::optional<FileContent> Target::ReadName(const std::string& name, bool as_resolved,
                                            Patience& patience) {
  SystemState& state = *state_;
  Win32Calls& calls = state.calls;
  if (!state.exists) return std::nullopt;
  if (state.directory) throw SystemError("read", paths_.file, ERROR_DIRECTORY, Cause::kNotAFile);
  const std::string path = PathOf(name);
  // Reading must not block the product or a scanner; another program's hold
  // on the file is waited out.
  const Handle file(calls, OpenToRead(calls, path, GENERIC_READ, patience));
  if (!file.valid()) Changed(paths_.path);
  const BY_HANDLE_FILE_INFORMATION before = Information(calls, file.get(), path);
  CheckNoReparsePoint(calls, file.get(), before, path, paths_.path);
  if ((before.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      ::GetFileType(file.get()) != FILE_TYPE_DISK) {
    throw SystemError("read", path, ERROR_DIRECTORY, Cause::kNotAFile);
  }
  if (as_resolved && !IdentityOf(calls, file.get(), before).SameFileAs(state.resolved)) {
    Changed(paths_.path);
  }
  return ReadAll(calls, file.get(), before, path, paths_.path, patience);
}

std::optional<CopyContent> Target::ReadCopyName(const std::string& name, Patience& patience) {
  SystemState& state = *state_;
  Win32Calls& calls = state.calls;
  const std::string path = PathOf(name);
  const Handle copy(calls, OpenToRead(calls, path, GENERIC_READ | READ_CONTROL, patience));
  if (!copy.valid()) return std::nullopt;
  const BY_HANDLE_FILE_INFORMATION before = Information(calls, copy.get(), path);
  if ((before.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      ::GetFileType(copy.get()) != FILE_TYPE_DISK) {
    throw SystemError("read", path, ERROR_CANT_ACCESS_FILE, Cause::kNotAFile);
  }
  if (before.nNumberOfLinks > 1)
    throw SystemError("read", path, ERROR_TOO_MANY_LINKS, Cause::kHardLinks);
  // Asked of the very file read: its owner and grants against the
  // settings file's, or the folder's.
  CopyContent content;
  const Protection copy_protection = ProtectionOfHandle(calls, copy.get(), path);
  if (state.exists) {
    const Handle file(calls, OpenExisting(calls, paths_.file, READ_CONTROL, kShareAll,
                                          FILE_FLAG_OPEN_REPARSE_POINT));
    if (!file.valid()) ThrowLastError("open", paths_.file, Access::kRead);
    const Protection file_protection = ProtectionOfHandle(calls, file.get(), paths_.file);
    content.access = AccessOfCopy(copy_protection, &file_protection, nullptr);
  } else {
    const Handle folder(calls, OpenExisting(calls, paths_.folder, READ_CONTROL, kShareAll,
                                            FILE_FLAG_BACKUP_SEMANTICS));
    if (!folder.valid()) ThrowLastError("open", paths_.folder, Access::kRead);
    const Protection folder_protection = ProtectionOfHandle(calls, folder.get(), paths_.folder);
    content.access = AccessOfCopy(copy_protection, nullptr, folder_protection.owner);
  }
  content.content = ReadAll(calls, copy.get(), before, path, path, patience);
  return content;
}

bool Target::OthersMayReplaceFiles() {
  Win32Calls& calls = state_->calls;
  const Handle folder(calls, OpenExisting(calls, paths_.folder, READ_CONTROL, kShareAll,
                                          FILE_FLAG_BACKUP_SEMANTICS));
  if (!folder.valid()) return false;
  try {
    return OthersMayDeleteIn(ProtectionOfHandle(calls, folder.get(), paths_.folder));
  } catch (const SystemError&) {
    return false;
  }
}

std::optional<Room> Target::FreeRoom() {
  Win32Calls& calls = state_->calls;
  const std::wstring folder = ExtendedPath(paths_.folder);
  ULARGE_INTEGER available{};
  if (!calls.FreeSpace(folder, &available)) return std::nullopt;
  // Whole clusters of its volume (a small file may live in its file record
  // and take none); 4 KiB, NTFS's usual, where the volume does not tell.
  std::uint64_t cluster = 0;
  if (!calls.ClusterSize(folder, &cluster) || cluster == 0) cluster = 4096;
  return Room{cluster, available.QuadPart, std::nullopt};
}

std::optional<std::string> Target::VirtualStoreCopy() {
  return VirtualStoreCopyOf(state_->calls, paths_.folder, paths_.name);
}

// A process has no limit of a file's size here.
std::optional<std::uint64_t> Target::FileSizeLimit() const { return std::nullopt; }

// NTFS, ReFS and FAT take 255 UTF-16 units in a name.
NameLimit Target::LongestName() { return {255, NameLimit::Unit::kUtf16}; }

// Windows compares names without regard to case: Quorvel.ini is quorvel.ini.
bool Target::RemoveName(const std::string& name, const FileIdentity& expected) {
  Win32Calls& calls = state_->calls;
  const std::string path = PathOf(name);
  // Shared for reading only: nobody renames, replaces or writes it between
  // the look and the removal.
  const Handle file(calls, OpenExisting(calls, path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                                        FILE_FLAG_OPEN_REPARSE_POINT));
  if (!file.valid() || !(Identity(calls, file.get(), path) == expected)) return false;
  if (!calls.MarkForDeletion(file.get())) {
    ThrowLastError("SetFileInformationByHandle", path, Access::kWrite);
  }
  return true;
}

std::vector<std::string> Target::FileNames() {
  std::vector<std::string> names;
  std::vector<WIN32_FIND_DATAW> found;
  if (!state_->calls.List(ExtendedPath(JoinPath(paths_.folder, "*")), found)) return names;
  for (const WIN32_FIND_DATAW& entry : found) {
    if (!(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      names.push_back(Utf8(entry.cFileName));
    }
  }
  return names;
}

// No exchange of names here: every leftover is a new file of the tool's.
std::vector<std::string> Target::RemoveLeftovers() noexcept {
  if (!state_->lock.valid()) return {};
  Win32Calls& calls = state_->calls;
  try {
    std::vector<WIN32_FIND_DATAW> found;
    if (!calls.List(ExtendedPath(JoinPath(paths_.folder, ".pwmigrate-*.tmp")), found)) return {};
    for (const WIN32_FIND_DATAW& entry : found) {
      if (!(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
          IsTemporaryName(Utf8(entry.cFileName))) {
        calls.Delete(ExtendedPath(JoinPath(paths_.folder, Utf8(entry.cFileName))));
      }
    }
  } catch (const std::exception&) {
    // What could not be listed stays for a later run.
  }
  return {};
}

std::unique_ptr<ReplaceSteps> Target::Steps(const WriteSpec& spec) {
  return WindowsReplaceSteps({paths_.folder}, spec, state_->calls);
}

}  // namespace pwmigrate::os
