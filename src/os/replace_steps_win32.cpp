// The steps of a durable write on Windows (contract and reasoning in
// os/durable_replace.h); every call goes through Win32Calls, so that a test
// can answer each as only real Windows can.
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "os/paths.h"
#include "os/read_to_end.h"
#include "os/target_win32.h"
#include "os/who_may_write_win32.h"
#include "os/write_whole.h"

namespace pwmigrate::os {
namespace {

// The attributes that a file keeps through the replace; read-only is refused
// before, compression is carried by its own call, the rest belong to the
// file system.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr const wchar_t* kRestorePrivilege = L"SeRestorePrivilege";
constexpr const wchar_t* kSecurityPrivilege = L"SeSecurityPrivilege";
constexpr const wchar_t* kRelabelPrivilege = L"SeRelabelPrivilege";
// FILE_RENAME_FLAG_REPLACE_IF_EXISTS and _POSIX_SEMANTICS, as Microsoft
// documents them.
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

using LocalMemory = std::unique_ptr<void, decltype(&::LocalFree)>;

// A privilege of the token enabled while the object lives, where the token
// holds it, and put back as it was afterwards: enabled, SeRestorePrivilege
// lets a BACKUP_SEMANTICS open pass whatever the ACL says.
class Privileged {
 public:
  Privileged(Win32Calls& calls, const wchar_t* privilege) : calls_(calls), privilege_(privilege) {
    enabled_ = calls_.Holds(privilege) && calls_.Enable(privilege, &was_enabled_);
  }
  Privileged(const Privileged&) = delete;
  Privileged& operator=(const Privileged&) = delete;
  ~Privileged() {
    if (enabled_ && !was_enabled_) calls_.Disable(privilege_);
  }
  bool enabled() const { return enabled_; }

 private:
  Win32Calls& calls_;
  const wchar_t* privilege_;
  bool enabled_ = false;
  bool was_enabled_ = false;
};

// The label of a SACL: the SID of its mandatory label ACE; nullptr for none.
PSID LabelOf(PACL sacl) {
  if (sacl == nullptr) return nullptr;
  for (DWORD i = 0; i < sacl->AceCount; ++i) {
    void* ace = nullptr;
    if (::GetAce(sacl, i, &ace) &&
        static_cast<ACE_HEADER*>(ace)->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE) {
      return &static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace)->SidStart;
    }
  }
  return nullptr;
}

DWORD LevelOf(PSID label) {
  return *::GetSidSubAuthority(label, *::GetSidSubAuthorityCount(label) - 1u);
}

// What the new file must have of the model.
struct ModelSecurity {
  DWORD attributes = 0;
  FILETIME created{};
  LocalMemory security{nullptr, &::LocalFree};  // holds owner, group, the ACLs
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
  bool protected_dacl = false;  // inherits nothing from the folder
  PACL sacl = nullptr;          // the label, and the auditing where it could be read
  bool sacl_read = false;       // the auditing could be read (SeSecurityPrivilege)
  bool protected_sacl = false;
  PSID label = nullptr;
  std::vector<std::pair<std::wstring, std::string>> streams;  // ":name:$DATA", bytes
};

class WindowsSteps final : public ReplaceSteps {
 public:
  WindowsSteps(const WindowsFolder& folder, WriteSpec spec, Win32Calls& calls)
      : calls_(calls),
        folder_(folder.folder),
        spec_(std::move(spec)),
        model_path_(JoinPath(folder_, spec_.model)),
        path_(JoinPath(folder_, spec_.name)) {}

  std::string ModelPath() const override { return model_path_; }

  FileIdentity InspectModel() override {
    ModelSecurity original;
    const Privileged security(calls_, kSecurityPrivilege);
    const DWORD read = READ_CONTROL | FILE_READ_ATTRIBUTES;
    HANDLE opened = Open(model_path_, security.enabled() ? read | ACCESS_SYSTEM_SECURITY : read);
    if (opened == INVALID_HANDLE_VALUE && security.enabled()) opened = Open(model_path_, read);
    const Handle model(calls_, opened);
    if (!model.valid()) {
      const DWORD error = ::GetLastError();
      if (IsNotFound(error)) throw SystemError("open", model_path_, 0, Cause::kChangedDuringRun);
      throw Blocked("open", error);
    }
    const BY_HANDLE_FILE_INFORMATION info = Information(model.get(), model_path_);
    CheckNoReparsePoint(calls_, model.get(), info, model_path_, model_path_);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      throw SystemError("write", model_path_, ERROR_DIRECTORY, Cause::kNotAFile);
    }
    // The new file would be plain, or encrypted for the running user alone,
    // which locks the product's account out.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_ENCRYPTED) {
      throw SystemError("write", model_path_, ERROR_ENCRYPTION_FAILED, Cause::kEncrypted);
    }
    original.attributes = info.dwFileAttributes;
    original.created = info.ftCreationTime;
    ReadSecurity(model.get(), original);
    ReadStreams(original);
    model_security_ = std::move(original);
    if (spec_.kind == WriteKind::kReplace) CheckReplaceable(info);
    return IdentityOf(calls_, model.get(), info);
  }

  void CheckFolder() override {
    const Handle folder(
        calls_, calls_.Create(ExtendedPath(folder_), FILE_ADD_FILE | FILE_READ_ATTRIBUTES,
                              kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    if (!folder.valid()) {
      const DWORD error = ::GetLastError();
      throw SystemErrorOf("write in", folder_, static_cast<int>(error), Access::kWrite);
    }
    // In an encrypted folder a new file is encrypted as it is made, for the
    // running user alone, which locks the product's account out.
    if (Information(folder.get(), folder_).dwFileAttributes & FILE_ATTRIBUTE_ENCRYPTED) {
      throw SystemError("write in", folder_, ERROR_ENCRYPTION_FAILED, Cause::kEncrypted);
    }
  }

  void MakeNewFile() override { temporary_ = CreateNewFile(FILE_FLAG_WRITE_THROUGH, handle_); }

  void GiveModelSecurity() override { GiveSecurity(handle_, temporary_, *model_security_); }

  void Write(std::string_view bytes) override { WriteAll(handle_, bytes); }

  void FlushNewFile() override {
    if (!calls_.Flush(handle_)) Fail("flush", path_);
  }

  void NameNewFile(const FileIdentity&) override {}  // it has its name from the start

  void CloseNewFile() override {
    if (!calls_.Close(std::exchange(handle_, INVALID_HANDLE_VALUE))) Fail("close", path_);
  }

  void Move(const FileState& replaced) override {
    // Taken after the new file was closed, which may set its last-write time.
    {
      const Handle written(calls_, Open(temporary_, FILE_READ_ATTRIBUTES));
      if (!written.valid()) throw NewFileUnopened(::GetLastError());
      new_file_ = IdentityOf(calls_, written.get(), Information(written.get(), temporary_));
    }
    if (spec_.kind == WriteKind::kNewName) {
      // Never over a file there.
      if (calls_.Move(ExtendedPath(temporary_), ExtendedPath(path_), MOVEFILE_WRITE_THROUGH)) {
        temporary_.clear();
        return;
      }
      const DWORD error = ::GetLastError();
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        throw SystemError("move", path_, static_cast<int>(error), Cause::kNameTaken);
      }
      throw Blocked("move", error);
    }
    if (RenamedOverByHandle(replaced)) return;
    // A file system without the rename by handle: the last look right before
    // the move, closed again, as a handle open on the file keeps it out.
    {
      const Handle there(calls_, Open(path_, FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE));
      if (!there.valid()) throw Vanished("open", ::GetLastError());
      if (!Holds(there.get(), replaced)) {
        throw SystemError("compare", path_, 0, Cause::kChangedDuringRun);
      }
    }
    if (calls_.Move(ExtendedPath(temporary_), ExtendedPath(path_),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      temporary_.clear();
      return;
    }
    throw MoveRefused(::GetLastError());
  }

  FileIdentity CheckNameHoldsNewFile() override {
    if (Current() != new_file_) throw SystemError("compare", path_, 0, Cause::kChangedDuringRun);
    return new_file_;
  }

  void FlushMove() override {
    const Handle moved(calls_, calls_.Create(ExtendedPath(path_), GENERIC_WRITE, kShareAll, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
    if (!moved.valid()) throw Blocked("open", ::GetLastError());
    if (!calls_.Flush(moved.get())) Fail("flush", path_);
  }

  void RemoveNewFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) calls_.Close(std::exchange(handle_, INVALID_HANDLE_VALUE));
    if (temporary_.empty()) return;
    if (!calls_.Delete(ExtendedPath(temporary_)) && !IsNotFound(::GetLastError())) {
      Fail("delete", temporary_);
    }
    temporary_.clear();
  }

  // What MakeNewFile and GiveModelSecurity need, tried on a new file that
  // goes when it is closed, however the process ends (only a power cut leaves it, which the
  // next run removes): first what the token tells, then every part of the
  // security and attributes that the write will set.
  void TryOnTrialFile() override {
    const ModelSecurity& original = *model_security_;
    if (original.owner != nullptr && !calls_.MayOwn(original.owner) &&
        !calls_.Holds(kRestorePrivilege)) {
      throw OwnerCannotBeSet(ERROR_INVALID_OWNER);
    }
    if (original.label != nullptr && LevelOf(original.label) > calls_.IntegrityLevel() &&
        !calls_.Holds(kRelabelPrivilege)) {
      throw SystemError("check", model_path_, ERROR_PRIVILEGE_NOT_HELD,
                        Cause::kAttributeCannotBeSet, "Integritätsstufe");
    }
    HANDLE trial = INVALID_HANDLE_VALUE;
    const std::string trial_path = CreateNewFile(FILE_FLAG_DELETE_ON_CLOSE, trial);
    const Handle closed_and_gone(calls_, trial);
    GiveSecurity(trial, trial_path, original);
  }

 private:
  // A descriptor whose DACL lets the running user alone in, and inherits
  // nothing from the folder.
  class OwnerOnly {
   public:
    explicit OwnerOnly(Win32Calls& calls) {
      HANDLE raw = nullptr;
      if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        ThrowLastError("OpenProcessToken", "");
      }
      const Handle token(calls, raw);
      DWORD size = 0;
      ::GetTokenInformation(token.get(), ::TokenUser, nullptr, 0, &size);
      user_ = std::make_unique<char[]>(size);
      if (!::GetTokenInformation(token.get(), ::TokenUser, user_.get(), size, &size)) {
        ThrowLastError("GetTokenInformation", "");
      }
      const PSID sid = reinterpret_cast<TOKEN_USER*>(user_.get())->User.Sid;
      const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid);
      acl_ = std::make_unique<char[]>(acl_size);
      PACL acl = reinterpret_cast<PACL>(acl_.get());
      if (!::InitializeAcl(acl, acl_size, ACL_REVISION) ||
          !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
          !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
          !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
          !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        ThrowLastError("security descriptor", "");
      }
    }
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

   private:
    std::unique_ptr<char[]> user_;
    std::unique_ptr<char[]> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
  };

  HANDLE Open(const std::string& path, DWORD access) {
    return calls_.Create(ExtendedPath(path), access, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  }

  BY_HANDLE_FILE_INFORMATION Information(HANDLE handle, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!calls_.GetInformation(handle, &info)) Fail("GetFileInformationByHandle", path);
    return info;
  }

  [[noreturn]] void Fail(const char* operation, const std::string& path) {
    const DWORD error = ::GetLastError();
    throw SystemErrorOf(operation, path, static_cast<int>(error), Access::kWrite);
  }

  // A failure of an open, a move or a delete that another program may
  // cause: a hold of the file written is told as such, naming it; one of the
  // new file (a virus scanner's) names the folder; both are waited out. A
  // denial that no hold explains is a missing right to write, at once.
  SystemError Blocked(const char* operation, DWORD error) {
    const int code = static_cast<int>(error);
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
        error == ERROR_ACCESS_DENIED) {
      if (IsHeld()) return SystemError(operation, path_, code, Cause::kInUse);
      if (error != ERROR_ACCESS_DENIED && !temporary_.empty()) {
        return SystemError(operation, folder_, code, Cause::kNewFileHeld);
      }
    }
    return SystemErrorOf(operation, path_, code, Access::kWrite);
  }

  // The identity of the file at the name now.
  FileIdentity Current() {
    const Handle there(calls_, Open(path_, FILE_READ_ATTRIBUTES));
    if (!there.valid()) throw Vanished("open", ::GetLastError());
    return IdentityOf(calls_, there.get(), Information(there.get(), path_));
  }

  // The file gone from its name: another program removed or replaced it.
  SystemError Vanished(const char* operation, DWORD error) {
    if (IsNotFound(error)) return SystemError(operation, path_, 0, Cause::kChangedDuringRun);
    return Blocked(operation, error);
  }

  // The move over the file, by handle: the file held open with DELETE and a
  // sharing that keeps writers out, its identity and bytes checked through
  // that handle, and the new file renamed over it with POSIX semantics, so
  // that no other program can save into the file between the check and the
  // rename (the DELETE that the hold must share lets a delete or a POSIX
  // rename over it through). False where the file system has no such rename
  // (FAT, some SMB servers, older Windows).
  bool RenamedOverByHandle(const FileState& replaced) {
    DWORD error = 0;
    {
      const Handle held(calls_,
                        calls_.Create(ExtendedPath(path_),
                                      DELETE | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT));
      if (!held.valid()) throw Vanished("open", ::GetLastError());
      if (!Holds(held.get(), replaced)) {
        throw SystemError("compare", path_, 0, Cause::kChangedDuringRun);
      }
      const Handle source(
          calls_,
          calls_.Create(ExtendedPath(temporary_), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                        kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
      if (!source.valid()) throw NewFileUnopened(::GetLastError());
      if (calls_.RenameByHandle(source.get(), ExtendedPath(path_),
                                kRenameReplaceIfExists | kRenamePosixSemantics)) {
        temporary_.clear();
        return true;
      }
      error = ::GetLastError();
    }
    // Judged with the file let go, so that the probe cannot meet the
    // write's own handles.
    if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
        error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED) {
      return false;
    }
    throw MoveRefused(error);
  }

  // The new file's open for the rename by handle that failed. The run's own
  // handles on the new file are closed, so only another program explains it,
  // and it is about the new file alone: never judged by a probe of the file,
  // which meets any program that merely has the file open (and the run's own
  // hold). A hold without FILE_SHARE_DELETE (a virus scanner) or a delete
  // pending on the new file (a scanner that quarantines it: the open is
  // denied) is the new file held, naming the folder, and waited out; a new
  // file gone was removed by another program, told in the system's words
  // naming it; any other failure names the folder.
  SystemError NewFileUnopened(DWORD error) const {
    const int code = static_cast<int>(error);
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
        error == ERROR_ACCESS_DENIED || error == ERROR_DELETE_PENDING) {
      return SystemError("open", folder_, code, Cause::kNewFileHeld);
    }
    if (IsNotFound(error)) return SystemErrorOf("open", temporary_, code, Access::kWrite);
    return SystemErrorOf("open", folder_, code, Access::kWrite);
  }

  // True where the file open at file has the identity and the bytes expected.
  bool Holds(HANDLE file, const FileState& state) {
    if (IdentityOf(calls_, file, Information(file, path_)) != state.identity) return false;
    return ReadsExactly(state.bytes, [&](char* buffer, std::size_t room) {
      DWORD read = 0;
      if (!calls_.Read(file, buffer, static_cast<DWORD>(room), &read))
        ThrowLastError("read", path_, Access::kRead);
      return static_cast<std::size_t>(read);
    });
  }

  // A move over the file that the system refused. A program that only looks
  // at the file (Explorer, an indexer, a backup agent), sharing everything,
  // keeps a rename out as well, and no probe sees it: where the running user
  // may delete the file's name (DELETE on the file or FILE_DELETE_CHILD on
  // the folder, as the file system itself decides on an open for DELETE), the
  // denial is such a look, and waited out; otherwise a missing right, at once.
  SystemError MoveRefused(DWORD error) {
    if (error == ERROR_ACCESS_DENIED && !IsHeld()) {
      const Handle deletable(calls_, calls_.Create(ExtendedPath(path_), DELETE, kShareAll, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
      if (deletable.valid()) {
        return SystemError("move", path_, static_cast<int>(error), Cause::kLookedAt);
      }
    }
    return Blocked("move", error);
  }

  // A new file under a fresh temporary name, readable by the running user
  // alone, with the access that every later step needs (FILE_READ_DATA for
  // compression); flags: how it is written, or that it goes when closed.
  std::string CreateNewFile(DWORD flags, HANDLE& handle) {
    OwnerOnly security(calls_);
    const Privileged auditing(calls_, kSecurityPrivilege);
    DWORD access = GENERIC_WRITE | FILE_READ_DATA | WRITE_DAC | WRITE_OWNER | READ_CONTROL;
    if (flags & FILE_FLAG_DELETE_ON_CLOSE) access |= DELETE;
    if (model_security_->sacl_read && auditing.enabled()) access |= ACCESS_SYSTEM_SECURITY;
    return JoinPath(
        folder_,
        ClaimTemporaryName(
            [&](const std::string& name) {
              const HANDLE made =
                  calls_.Create(ExtendedPath(JoinPath(folder_, name)), access, 0,
                                security.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL | flags);
              if (made != INVALID_HANDLE_VALUE) {
                handle = made;
                return true;
              }
              const DWORD error = ::GetLastError();
              if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
              throw SystemErrorOf("create in", folder_, static_cast<int>(error), Access::kWrite);
            },
            [&] { throw SystemError("create in", folder_, ERROR_FILE_EXISTS, Cause::kOther); }));
  }

  // True when another program has the file written open: an open that
  // shares nothing fails with a sharing violation then.
  bool IsHeld() {
    const Handle probe(calls_, calls_.Create(ExtendedPath(path_), GENERIC_READ, 0, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
    return !probe.valid() && ::GetLastError() == ERROR_SHARING_VIOLATION;
  }

  SystemError OwnerCannotBeSet(DWORD error) const {
    return SystemError("SetSecurityInfo", model_path_, static_cast<int>(error),
                       Cause::kOwnerCannotBeSet, AccountName(model_security_->owner));
  }

  void ReadSecurity(HANDLE model, ModelSecurity& original) {
    SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = calls_.GetSecurity(model, what | SACL_SECURITY_INFORMATION, &descriptor);
    original.sacl_read = error == 0;
    if (error != 0) error = calls_.GetSecurity(model, what, &descriptor);
    if (error != 0) {
      throw SystemErrorOf("GetSecurityInfo", model_path_, static_cast<int>(error), Access::kRead);
    }
    original.security.reset(descriptor);
    BOOL present = FALSE, defaulted = FALSE;
    ::GetSecurityDescriptorOwner(descriptor, &original.owner, &defaulted);
    ::GetSecurityDescriptorGroup(descriptor, &original.group, &defaulted);
    if (::GetSecurityDescriptorDacl(descriptor, &present, &original.dacl, &defaulted) && !present) {
      original.dacl = nullptr;
    }
    if (::GetSecurityDescriptorSacl(descriptor, &present, &original.sacl, &defaulted) && !present) {
      original.sacl = nullptr;
    }
    original.label = LabelOf(original.sacl);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
      original.protected_dacl = (control & SE_DACL_PROTECTED) != 0;
      original.protected_sacl = (control & SE_SACL_PROTECTED) != 0;
    }
  }

  // The named data streams and their bytes; none where the file system has
  // no streams.
  void ReadStreams(ModelSecurity& original) {
    std::vector<std::wstring> names;
    if (!calls_.Streams(ExtendedPath(model_path_), names)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_HANDLE_EOF && error != ERROR_INVALID_PARAMETER &&
          error != ERROR_INVALID_FUNCTION && error != ERROR_CALL_NOT_IMPLEMENTED &&
          error != ERROR_NOT_SUPPORTED) {
        throw SystemErrorOf("FindFirstStreamW", model_path_, static_cast<int>(error),
                            Access::kRead);
      }
    }
    for (const std::wstring& name : names) {
      if (name == L"::$DATA") continue;
      const std::string stream_path = model_path_ + Utf8(name);
      const Handle stream(calls_, calls_.Create(ExtendedPath(model_path_) + name, GENERIC_READ,
                                                kShareAll, nullptr, OPEN_EXISTING, 0));
      if (!stream.valid()) throw Blocked("open", ::GetLastError());
      std::string bytes;
      char buffer[4096];
      for (DWORD got = 1; got > 0;) {
        if (!calls_.Read(stream.get(), buffer, sizeof buffer, &got)) {
          ThrowLastError("read", stream_path, Access::kRead);
        }
        bytes.append(buffer, got);
      }
      original.streams.emplace_back(name, std::move(bytes));
    }
  }

  // What the rename over this file, and the write it stands for, need.
  void CheckReplaceable(const BY_HANDLE_FILE_INFORMATION& info) {
    // Read-only binds an administrator too.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      throw SystemError("write", path_, static_cast<int>(kErrorFileReadOnly), Cause::kReadOnly);
    }
    if (info.nNumberOfLinks > 1) {
      throw SystemError("write", path_, ERROR_TOO_MANY_LINKS, Cause::kHardLinks);
    }
    // The rights that the move needs: to write the file and to delete its name.
    {
      const Handle writable(
          calls_, calls_.Create(ExtendedPath(path_), GENERIC_WRITE | DELETE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
      if (!writable.valid()) throw Blocked("open", ::GetLastError());
    }
    // A program that has the file open, even sharing everything, keeps the
    // move out (a plain rename cannot replace an open file; the rename by
    // handle keeps writers out): it is waited for like any hold, and the
    // dry run says so.
    if (IsHeld()) throw SystemError("open", path_, ERROR_SHARING_VIOLATION, Cause::kInUse);
  }

  // Errors name the file written, as the operator knows it; a write that
  // keeps taking nothing is the disk's failure.
  void WriteAll(HANDLE file, std::string_view bytes) {
    const int error =
        WriteWhole(bytes, ERROR_WRITE_FAULT, [&](std::string_view rest, std::size_t& written) {
          const DWORD chunk = static_cast<DWORD>(std::min(rest.size(), kMaxChunk));
          DWORD moved = 0;
          if (!calls_.Write(file, rest.data(), chunk, &moved)) {
            return static_cast<int>(::GetLastError());
          }
          written = moved;
          return 0;
        });
    if (error != 0) throw SystemErrorOf("write", path_, error, Access::kWrite);
  }

  // Exactly the original's owner, group, DACL (with its inheritance), label,
  // auditing, compression, streams, attributes and creation time, given to
  // the new file open at file (named path). Errors name the model, whose
  // security could not be carried.
  void GiveSecurity(HANDLE file, const std::string& path, const ModelSecurity& original) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (const DWORD error = calls_.GetSecurity(file, OWNER_SECURITY_INFORMATION, &descriptor)) {
      throw SystemErrorOf("GetSecurityInfo", model_path_, static_cast<int>(error), Access::kRead);
    }
    const LocalMemory held(descriptor, &::LocalFree);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
    // Never hand the credentials file to another owner: refuse instead.
    if (original.owner != nullptr && (owner == nullptr || !::EqualSid(owner, original.owner))) {
      SetOwner(file, original.owner);
    }
    if (original.group != nullptr) {
      Set(file, GROUP_SECURITY_INFORMATION, nullptr, original.group, nullptr, nullptr,
          "Primärgruppe");
    }
    Set(file,
        DACL_SECURITY_INFORMATION |
            (original.protected_dacl ? PROTECTED_DACL_SECURITY_INFORMATION
                                     : UNPROTECTED_DACL_SECURITY_INFORMATION),
        nullptr, nullptr, original.dacl, nullptr, "Zugriffsliste (DACL)");
    // An unprotected DACL gets its inherited entries from the folder as it is
    // now, which may have changed since the file got them: the new file's
    // must be the file's, entry by entry.
    CheckDaclIsTheModels(file, original);
    if (original.label != nullptr) {
      const Privileged relabel(calls_, kRelabelPrivilege);
      Set(file, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, original.sacl,
          "Integritätsstufe");
    }
    if (original.sacl_read) {
      const Privileged auditing(calls_, kSecurityPrivilege);
      Set(file,
          SACL_SECURITY_INFORMATION |
              (original.protected_sacl ? PROTECTED_SACL_SECURITY_INFORMATION
                                       : UNPROTECTED_SACL_SECURITY_INFORMATION),
          nullptr, nullptr, nullptr, original.sacl, "Überwachung (SACL)");
    }
    if ((original.attributes & FILE_ATTRIBUTE_COMPRESSED) &&
        !calls_.SetCompression(file, COMPRESSION_FORMAT_DEFAULT)) {
      throw AttributeError("Komprimierung", ::GetLastError());
    }
    for (const auto& stream : original.streams) {
      const std::wstring& name = stream.first;
      const Handle written(calls_, calls_.Create(ExtendedPath(path) + name, GENERIC_WRITE, 0,
                                                 nullptr, CREATE_ALWAYS, FILE_FLAG_WRITE_THROUGH));
      if (!written.valid()) throw AttributeError("Datenstrom " + Utf8(name), ::GetLastError());
      WriteAll(written.get(), stream.second);
      if (!calls_.Flush(written.get())) Fail("flush", path_);
    }
    FILE_BASIC_INFO basic{};
    basic.CreationTime.LowPart = original.created.dwLowDateTime;
    basic.CreationTime.HighPart = static_cast<LONG>(original.created.dwHighDateTime);
    const DWORD kept = original.attributes & kKeptAttributes;
    basic.FileAttributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
    if (!calls_.SetBasicInfo(file, &basic)) Fail("SetFileInformationByHandle", path_);
  }

  void CheckDaclIsTheModels(HANDLE file, const ModelSecurity& original) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (const DWORD error = calls_.GetSecurity(file, DACL_SECURITY_INFORMATION, &descriptor)) {
      throw SystemErrorOf("GetSecurityInfo", model_path_, static_cast<int>(error), Access::kRead);
    }
    const LocalMemory held(descriptor, &::LocalFree);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    if (!present) dacl = nullptr;
    if (!SameEntries(dacl, original.dacl)) {
      throw SystemError("SetSecurityInfo", model_path_, 0, Cause::kDaclDiffers);
    }
  }

  static bool SameEntries(PACL a, PACL b) {
    if (a == nullptr || b == nullptr) return a == b;
    if (a->AceCount != b->AceCount) return false;
    for (DWORD i = 0; i < a->AceCount; ++i) {
      void* x = nullptr;
      void* y = nullptr;
      if (!::GetAce(a, i, &x) || !::GetAce(b, i, &y)) return false;
      const auto* header = static_cast<const ACE_HEADER*>(x);
      if (header->AceSize != static_cast<const ACE_HEADER*>(y)->AceSize ||
          std::memcmp(x, y, header->AceSize) != 0) {
        return false;
      }
    }
    return true;
  }

  // The owner, set by right where the token may own it, or with the restore
  // privilege enabled for that call alone.
  void SetOwner(HANDLE file, PSID owner) {
    std::optional<Privileged> restore;
    if (!calls_.MayOwn(owner)) {
      restore.emplace(calls_, kRestorePrivilege);
      if (!restore->enabled()) throw OwnerCannotBeSet(ERROR_PRIVILEGE_NOT_HELD);
    }
    if (const DWORD error = calls_.SetSecurity(file, OWNER_SECURITY_INFORMATION, owner, nullptr,
                                               nullptr, nullptr)) {
      throw OwnerCannotBeSet(error);
    }
  }

  void Set(HANDLE file, SECURITY_INFORMATION what, PSID owner, PSID group, PACL dacl, PACL sacl,
           const std::string& part) {
    if (const DWORD error = calls_.SetSecurity(file, what, owner, group, dacl, sacl)) {
      throw AttributeError(part, error);
    }
  }

  SystemError AttributeError(const std::string& part, DWORD error) const {
    return SystemError("SetSecurityInfo", model_path_, static_cast<int>(error),
                       Cause::kAttributeCannotBeSet, part);
  }

  Win32Calls& calls_;
  std::string folder_;
  WriteSpec spec_;
  std::string model_path_;
  std::string path_;       // of the name written
  std::string temporary_;  // the new file's name while it has it
  std::optional<ModelSecurity> model_security_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;  // the new file while it is open
  FileIdentity new_file_;                 // as closed, taken right before the move
};

}  // namespace

std::unique_ptr<ReplaceSteps> WindowsReplaceSteps(const WindowsFolder& folder, WriteSpec spec,
                                                  Win32Calls& calls) {
  return std::make_unique<WindowsSteps>(folder, std::move(spec), calls);
}

}  // namespace pwmigrate::os
