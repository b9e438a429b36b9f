// The durable replace on Windows (contract and reasoning in
// durable_replace.h); every file call goes through ReplaceCalls.
#include "settings/durable_replace_win32.h"

#include <aclapi.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "errors.h"
#include "os/interrupts.h"
#include "os/retry_win32.h"
#include "os/win32_helpers.h"

namespace pwmigrate {

DWORD ReplaceCalls::GetSecurity(HANDLE file, SECURITY_INFORMATION what, PSID* owner, PACL* dacl,
                                PSECURITY_DESCRIPTOR* descriptor) {
  return ::GetSecurityInfo(file, SE_FILE_OBJECT, what, owner, nullptr, dacl, nullptr, descriptor);
}

DWORD ReplaceCalls::SetSecurity(HANDLE file, SECURITY_INFORMATION what, PSID owner, PACL dacl) {
  return ::SetSecurityInfo(file, SE_FILE_OBJECT, what, owner, nullptr, dacl, nullptr);
}

namespace {

// The attributes that a file keeps through the replace; read-only is refused
// before, the rest belong to the file system.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
[[noreturn]] void Fail(const char* operation, const std::string& path) {
  os::ThrowLastError(operation, path);
}

// A handle of the seam, closed through it when it goes out of scope.
class Handle {
 public:
  Handle(ReplaceCalls& calls, HANDLE handle) : calls_(calls), handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) calls_.Close(handle_);
  }
  HANDLE get() const { return handle_; }
  // Closes now, so that a late write error is seen.
  bool Close() { return calls_.Close(std::exchange(handle_, INVALID_HANDLE_VALUE)) != FALSE; }

 private:
  ReplaceCalls& calls_;
  HANDLE handle_;
};

// Waits out another program's hold on the file, pausing through the seam.
template <typename Call>
bool Retry(ReplaceCalls& calls, Call call) {
  return os::RetryTransient(call, [&](DWORD milliseconds) { calls.Pause(milliseconds); });
}

// path opened with access, another program's hold waited out; nullopt when
// nothing is there.
std::optional<HANDLE> Open(ReplaceCalls& calls, const std::string& path, DWORD access,
                           DWORD flags) {
  const std::wstring wide = os::ExtendedPath(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (Retry(calls, [&] {
        handle = calls.Create(wide, access, os::kShareAll, nullptr, OPEN_EXISTING, flags);
        return handle != INVALID_HANDLE_VALUE;
      })) {
    return handle;
  }
  if (os::IsNotFound(::GetLastError())) return std::nullopt;
  Fail("open", path);
}

using LocalMemory = std::unique_ptr<void, decltype(&::LocalFree)>;

// What the new file must have of the file it replaces.
struct Original {
  DWORD attributes = 0;
  FILETIME created{};
  LocalMemory security{nullptr, &::LocalFree};  // holds owner and dacl
  PSID owner = nullptr;
  PACL dacl = nullptr;
  bool protected_dacl = false;  // inherits nothing from the folder
};

// The original's attributes and security, after every check that can refuse
// it; nullopt when there is no file yet.
std::optional<Original> Inspect(ReplaceCalls& calls, const std::string& target) {
  const std::optional<HANDLE> opened =
      Open(calls, target, FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_FLAG_BACKUP_SEMANTICS);
  if (!opened) return std::nullopt;
  Handle file(calls, *opened);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!calls.GetInformation(file.get(), &info)) Fail("GetFileInformationByHandle", target);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    throw SystemError("write", target, ERROR_DIRECTORY, Cause::kNotAFile);
  }
  // Read-only binds an administrator too.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    throw SystemError("write", target, ERROR_ACCESS_DENIED, Cause::kReadOnly);
  }
  if (info.nNumberOfLinks > 1) {
    throw SystemError("write", target, ERROR_TOO_MANY_LINKS, Cause::kHardLinks);
  }
  Original original;
  original.attributes = info.dwFileAttributes;
  original.created = info.ftCreationTime;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (const DWORD error =
          calls.GetSecurity(file.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &original.owner, &original.dacl, &descriptor)) {
    throw SystemError("GetSecurityInfo", target, static_cast<int>(error));
  }
  original.security.reset(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    original.protected_dacl = (control & SE_DACL_PROTECTED) != 0;
  }
  // The rights that the move needs: to write the file and to delete its name.
  const std::optional<HANDLE> writable =
      Open(calls, target, GENERIC_WRITE | DELETE, FILE_ATTRIBUTE_NORMAL);
  if (writable) calls.Close(*writable);
  return original;
}

void CheckFolder(ReplaceCalls& calls, const std::string& folder) {
  const HANDLE handle = calls.Create(os::ExtendedPath(folder), FILE_ADD_FILE, os::kShareAll,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) Fail("write in", folder);
  calls.Close(handle);
}

// The running user, from the process's token.
std::unique_ptr<char[]> TokenUser() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) Fail("OpenProcessToken", "");
  const os::ScopedHandle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), ::TokenUser, nullptr, 0, &size);
  auto user = std::make_unique<char[]>(size);
  if (!::GetTokenInformation(token.get(), ::TokenUser, user.get(), size, &size)) {
    Fail("GetTokenInformation", "");
  }
  return user;
}

// A security descriptor whose DACL lets the running user alone in, and
// inherits nothing from the folder.
class OwnerOnly {
 public:
  OwnerOnly() : user_(TokenUser()) {
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user_.get())->User.Sid;
    const DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid);
    acl_ = std::make_unique<char[]>(size);
    PACL acl = reinterpret_cast<PACL>(acl_.get());
    if (!::InitializeAcl(acl, size, ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      Fail("security descriptor", "");
    }
  }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::unique_ptr<char[]> user_;
  std::unique_ptr<char[]> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
};

// Lets an administrator give a file to another owner; without the privilege
// the owner can only be set to the user himself.
void EnableRestorePrivilege() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &raw)) return;
  const os::ScopedHandle token(raw);
  TOKEN_PRIVILEGES privileges{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
  if (::LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &privileges.Privileges[0].Luid)) {
    ::AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
  }
}

// The new file, from its making to its move, or to its removal when it is
// discarded: made under its temporary name, conformed and written, closed,
// committed by the move. Each step requires the one before.
class NewFile {
 public:
  NewFile(ReplaceCalls& calls, const std::string& folder) : calls_(calls) {
    OwnerOnly security;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = NewTemporaryPath(folder);
      wide_ = os::ExtendedPath(path_);
      HANDLE handle = INVALID_HANDLE_VALUE;
      if (Retry(calls_, [&] {
            handle = calls_.Create(wide_, GENERIC_WRITE | WRITE_DAC | WRITE_OWNER | READ_CONTROL, 0,
                                   security.attributes(), CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH);
            return handle != INVALID_HANDLE_VALUE;
          })) {
        handle_ = handle;
        return;
      }
      const DWORD error = ::GetLastError();
      const std::string tried = std::exchange(path_, {});
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        throw SystemError("create", tried, static_cast<int>(error));
      }
    }
    throw SystemError("create", folder + "\\.pwmigrate-*.tmp", ERROR_FILE_EXISTS);
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (handle_ != INVALID_HANDLE_VALUE) calls_.Close(handle_);
    // A copy that cannot be deleted stays, for the next run to remove; the
    // target was never touched.
    if (state_ != State::kCommitted && !path_.empty()) {
      Retry(calls_, [&] { return calls_.Delete(wide_) != FALSE; });
    }
  }

  // Exactly the original's owner, DACL (with its inheritance), attributes
  // and creation time; a new settings file keeps its owner-only DACL.
  void Conform(const std::optional<Original>& original) {
    Require(State::kMade);
    if (!original) return;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (const DWORD error =
            calls_.GetSecurity(handle_, OWNER_SECURITY_INFORMATION, &owner, nullptr, &descriptor)) {
      throw SystemError("GetSecurityInfo", path_, static_cast<int>(error));
    }
    const LocalMemory held(descriptor, &::LocalFree);
    // Never hand the credentials file to another owner: refuse instead.
    if (original->owner != nullptr && (owner == nullptr || !::EqualSid(owner, original->owner))) {
      EnableRestorePrivilege();
      if (const DWORD error =
              calls_.SetSecurity(handle_, OWNER_SECURITY_INFORMATION, original->owner, nullptr)) {
        throw SystemError("SetSecurityInfo (owner)", path_, static_cast<int>(error));
      }
    }
    const SECURITY_INFORMATION dacl =
        DACL_SECURITY_INFORMATION |
        (original->protected_dacl ? PROTECTED_DACL_SECURITY_INFORMATION
                                  : UNPROTECTED_DACL_SECURITY_INFORMATION);
    if (const DWORD error = calls_.SetSecurity(handle_, dacl, nullptr, original->dacl)) {
      throw SystemError("SetSecurityInfo (DACL)", path_, static_cast<int>(error));
    }
    FILE_BASIC_INFO basic{};
    basic.CreationTime.LowPart = original->created.dwLowDateTime;
    basic.CreationTime.HighPart = static_cast<LONG>(original->created.dwHighDateTime);
    const DWORD kept = original->attributes & kKeptAttributes;
    basic.FileAttributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
    if (!calls_.SetBasicInfo(handle_, &basic)) Fail("SetFileInformationByHandle", path_);
  }

  void Write(std::span<const std::string_view> pieces) {
    Require(State::kMade);
    for (std::string_view bytes : pieces) {
      while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min(bytes.size(), os::kMaxChunk));
        DWORD written = 0;
        if (!calls_.Write(handle_, bytes.data(), chunk, &written)) Fail("write", path_);
        bytes.remove_prefix(written);
      }
    }
    if (!calls_.Flush(handle_)) Fail("flush", path_);
    state_ = State::kWritten;
  }

  os::FileIdentity Identity() {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!calls_.GetInformation(handle_, &info)) Fail("GetFileInformationByHandle", path_);
    return os::IdentityOf(info);
  }

  // Closes it, so that a late write error comes before the move.
  void Close() {
    Require(State::kWritten);
    if (!calls_.Close(std::exchange(handle_, INVALID_HANDLE_VALUE))) Fail("close", path_);
    state_ = State::kClosed;
  }

  void MoveOver(const std::string& target) {
    Require(State::kClosed);
    const std::wstring to = os::ExtendedPath(target);
    if (!Retry(calls_, [&] {
          return calls_.Move(wide_, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
                 FALSE;
        })) {
      Fail("move", path_);
    }
    state_ = State::kCommitted;
  }

 private:
  enum class State { kMade, kWritten, kClosed, kCommitted };

  void Require(State state) const {
    if (state_ != state) throw std::logic_error("a step of the replace out of its order");
  }

  ReplaceCalls& calls_;
  std::string path_;   // its name; empty when there is none to remove
  std::wstring wide_;  // the same, for the calls
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  State state_ = State::kMade;
};

}  // namespace

void CheckReplaceable(ReplaceCalls& calls, const std::string& path) {
  const std::string target = os::ResolveLinks(path);
  Inspect(calls, target);
  CheckFolder(calls, os::FolderOf(target));
}

ReplaceOutcome ReplaceDurably(ReplaceCalls& calls, const std::string& path,
                              std::span<const std::string_view> pieces) {
  const std::string target = os::ResolveLinks(path);
  const std::optional<Original> original = Inspect(calls, target);
  CheckFolder(calls, os::FolderOf(target));
  // Before the file, which has its name from the start, so that it is still
  // held while the file is removed.
  const os::InterruptHold hold;
  NewFile file(calls, os::FolderOf(target));
  file.Conform(original);
  file.Write(pieces);
  ReplaceOutcome outcome{file.Identity(), std::nullopt};
  file.Close();
  file.MoveOver(target);
  return outcome;
}

void CheckReplaceable(const std::string& path) {
  ReplaceCalls calls;
  CheckReplaceable(calls, path);
}

ReplaceOutcome ReplaceDurably(const std::string& path, std::span<const std::string_view> pieces) {
  ReplaceCalls calls;
  return ReplaceDurably(calls, path, pieces);
}

void RemoveLeftovers(const std::string& folder) noexcept {
  try {
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        ::FindFirstFileExW(os::ExtendedPath(folder + "\\.pwmigrate-*.tmp").c_str(), FindExInfoBasic,
                           &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> leftovers;
    do {
      if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
          IsTemporaryName(os::Utf8(found.cFileName))) {
        leftovers.push_back(os::Utf8(found.cFileName));
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    for (const std::string& name : leftovers) {
      ::DeleteFileW(os::ExtendedPath(folder + "\\" + name).c_str());
    }
  } catch (const std::exception&) {
    // What could not be listed stays for a later run.
  }
}

}  // namespace pwmigrate
