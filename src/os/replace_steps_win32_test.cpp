// The Windows steps driven through their seam (os/win32_calls.h): what Wine
// cannot show (owners, privileges, a SACL, a label, EFS, compression, named
// streams, another program's holds) answered as real Windows answers it, and
// what Wine can show watched at the calls. Each case holds the check before
// the first write (the dry run's) against the write itself.
#include <windows.h>
// After windows.h.
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "os/paths.h"
#include "os/patience.h"
#include "os/target.h"
#include "os/target_win32.h"
#include "tests/support/same_time_save.h"
#include "tests/support/step_failures.h"
#include "tests/support/target_steps.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate::os {
namespace {

using testing_support::ReadBytes;
using testing_support::SaveKeepingModifiedTime;
using testing_support::TempDir;
using testing_support::WriteBytes;
using Strings = std::vector<std::string>;

const std::string kOld = "[user-a]\r\npassword=old\r\n";
const std::string kNew = "[user-a]\r\npassword=new\r\n";

std::string SidText(PSID sid) {
  char* text = nullptr;
  if (sid == nullptr || !::ConvertSidToStringSidA(sid, &text)) return "-";
  std::string result = text;
  ::LocalFree(text);
  return result;
}

// An ACL as its ACEs' types and SIDs ("A:S-1-5-32-544 AU:S-1-1-0
// ML:S-1-16-8192"), and whether it is protected: Wine writes no label ACE in
// the descriptor language.
std::string AclText(PACL acl, bool protect) {
  std::string text = protect ? "P" : "";
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(acl, i, &ace)) continue;
    const BYTE type = static_cast<ACE_HEADER*>(ace)->AceType;
    // Every ACE type used here keeps its SID at the same paths.
    const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    const char* name = type == ACCESS_ALLOWED_ACE_TYPE           ? "A"
                       : type == SYSTEM_AUDIT_ACE_TYPE           ? "AU"
                       : type == SYSTEM_MANDATORY_LABEL_ACE_TYPE ? "ML"
                                                                 : "?";
    text += (text.empty() ? "" : " ") + std::string(name) + ":" + SidText(sid);
  }
  return text;
}

// The real calls, answering for the settings file (the model) as a file of
// real Windows would: its security descriptor, attributes and named
// streams, the token's rights, and chosen failures. Records what the new
// file is given and the token's privileges as they change.
class FakeCalls : public Win32Calls {
 public:
  // What the model's security descriptor is (SDDL); the real one when empty.
  std::string descriptor;
  // GetSecurityInfo with SACL_SECURITY_INFORMATION answers this (0: reads).
  DWORD sacl_error = ERROR_PRIVILEGE_NOT_HELD;
  DWORD extra_attributes = 0;                   // added to the model's attributes
  DWORD folder_attributes = 0;                  // added to the folder's, as the steps open it
  std::map<std::wstring, std::string> streams;  // the model's named streams
  bool may_own = true;
  std::set<std::wstring> held;  // privileges the token holds
  DWORD integrity = SECURITY_MANDATORY_MEDIUM_RID;
  // Failures: a call, by the name it is recorded under, fails `times` times.
  std::map<std::string, std::pair<DWORD, int>> failing;
  // Whether another program holds the file written open.
  bool file_held = false;
  // Whether the running user lacks the right to delete the file's name
  // (DELETE on it, FILE_DELETE_CHILD on the folder): every open for DELETE
  // is denied.
  bool delete_denied = false;
  // Whether the file system renames by handle (FileRenameInfoEx): Wine's
  // does not.
  bool renames_by_handle = false;
  // Called at the first open that holds the file for the move (another
  // program that saves while the run waits).
  std::function<void()> at_hold;
  // Called right before the first hold is made, and right before MoveFileExW
  // (another program that saves at that moment).
  std::function<void()> before_hold;
  std::function<void()> before_move;
  DWORD hold_share = 0;  // the sharing that the hold asked for
  // What the new file's DACL reads back as once it is set (SDDL); the real
  // one when empty.
  std::string dacl_after_set;
  // Added to every 128-bit file identifier: a change there alone.
  std::uint64_t id_high = 0;
  // Writes of the new file that report success with nothing written, and
  // how many were answered so.
  int writes_taking_nothing = 0;
  int took_nothing = 0;

  Strings made;  // what happened, in order
  std::map<std::wstring, std::string> written_streams;

  HANDLE Create(const std::wstring& path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                DWORD disposition, DWORD flags) override {
    const std::size_t colon = path.find(L':', 6);
    if (colon != std::wstring::npos) return Stream(path.substr(colon), disposition);
    const bool folder = (access & FILE_ADD_FILE) != 0 && (flags & FILE_FLAG_BACKUP_SEMANTICS) &&
                        (access & GENERIC_WRITE) == 0;
    if (folder && Fails("check folder")) return INVALID_HANDLE_VALUE;
    if (share == 0 && disposition == OPEN_EXISTING) {
      made.push_back("probe");
      if (file_held) {
        ::SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
      }
    }
    // The new file opened for DELETE to be renamed over the file ("open new
    // file"): a program that holds it (a virus scanner) can fail that open.
    if ((access & DELETE) && disposition == OPEN_EXISTING &&
        IsTemporaryName(NameOf(PlainPath(path))) && Fails("open new file")) {
      return INVALID_HANDLE_VALUE;
    }
    // The new file looked at, after it was closed, right before the move
    // ("look at new file").
    if (access == FILE_READ_ATTRIBUTES && disposition == OPEN_EXISTING &&
        IsTemporaryName(NameOf(PlainPath(path))) && Fails("look at new file")) {
      return INVALID_HANDLE_VALUE;
    }
    if ((access & DELETE) && delete_denied) {
      ::SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    const bool hold = (access & DELETE) && share == (FILE_SHARE_READ | FILE_SHARE_DELETE);
    if (hold) {
      made.push_back("hold");
      hold_share = share;
      if (before_hold) std::exchange(before_hold, {})();
      if (at_hold) {
        std::exchange(at_hold, {})();
        ::SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
      }
    }
    // Wine replaces no file that a handle holds: the hold is only watched.
    const HANDLE handle =
        Win32Calls::Create(path,
                           hold ? FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE
                                : access & ~static_cast<DWORD>(ACCESS_SYSTEM_SECURITY),
                           hold ? kShareAll : share, security, disposition, flags);
    if (handle != INVALID_HANDLE_VALUE) {
      access_[handle] = access;
      paths_[handle] = path;
    }
    if (disposition == CREATE_NEW && handle != INVALID_HANDLE_VALUE) new_file_ = handle;
    if (folder) folder_ = handle;
    if (disposition == OPEN_EXISTING && (access & READ_CONTROL) && !(access & GENERIC_WRITE)) {
      model_ = handle;
    }
    if (disposition == OPEN_EXISTING && access == GENERIC_WRITE && handle != INVALID_HANDLE_VALUE) {
      made.push_back("open moved file");
      moved_ = handle;
    }
    return handle;
  }
  BOOL GetInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) override {
    const BOOL got = Win32Calls::GetInformation(file, info);
    if (file == model_) info->dwFileAttributes |= extra_attributes;
    if (file == folder_) info->dwFileAttributes |= folder_attributes;
    return got;
  }
  DWORD GetSecurity(HANDLE file, SECURITY_INFORMATION what, PSECURITY_DESCRIPTOR* result) override {
    if (file == new_file_ && what == DACL_SECURITY_INFORMATION && !dacl_after_set.empty()) {
      return ::ConvertStringSecurityDescriptorToSecurityDescriptorA(
                 dacl_after_set.c_str(), SDDL_REVISION_1, result, nullptr)
                 ? 0
                 : ::GetLastError();
    }
    // A new file belongs to the running user (Wine says Administrators).
    if (file == new_file_ && what == OWNER_SECURITY_INFORMATION) {
      return ::ConvertStringSecurityDescriptorToSecurityDescriptorA(
                 "O:S-1-5-21-1-2-3-1000", SDDL_REVISION_1, result, nullptr)
                 ? 0
                 : ::GetLastError();
    }
    if (file != model_ || descriptor.empty()) return Win32Calls::GetSecurity(file, what, result);
    if ((what & SACL_SECURITY_INFORMATION) && sacl_error != 0) return sacl_error;
    std::string sddl = descriptor;
    // Without the SACL asked for, only its label is read.
    if (!(what & SACL_SECURITY_INFORMATION) && sddl.find("S:") != std::string::npos) {
      const std::size_t label = sddl.find("(ML;");
      sddl = sddl.substr(0, sddl.find("S:")) +
             (label == std::string::npos
                  ? ""
                  : "S:" + sddl.substr(label, sddl.find(')', label) - label + 1));
    }
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                                result, nullptr)) {
      return ::GetLastError();
    }
    return 0;
  }
  DWORD SetSecurity(HANDLE file, SECURITY_INFORMATION what, PSID owner, PSID group, PACL dacl,
                    PACL sacl) override {
    std::string call;
    if (what & OWNER_SECURITY_INFORMATION) call = "owner " + SidText(owner);
    if (what & GROUP_SECURITY_INFORMATION) call = "group " + SidText(group);
    if (what & DACL_SECURITY_INFORMATION) {
      call = "dacl " + AclText(dacl, (what & PROTECTED_DACL_SECURITY_INFORMATION) != 0);
    }
    if (what & LABEL_SECURITY_INFORMATION) call = "label " + AclText(sacl, false);
    if (what & SACL_SECURITY_INFORMATION) {
      call = "sacl " + AclText(sacl, (what & PROTECTED_SACL_SECURITY_INFORMATION) != 0);
    }
    made.push_back(call);
    if (Fails(call.substr(0, call.find(' ')))) return ::GetLastError();
    // What each part needs of the handle, as Microsoft documents it.
    const DWORD needed = (what & (OWNER_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION))
                             ? WRITE_OWNER
                         : (what & DACL_SECURITY_INFORMATION) ? WRITE_DAC
                         : (what & SACL_SECURITY_INFORMATION) ? ACCESS_SYSTEM_SECURITY
                                                              : WRITE_OWNER;
    if (!Allows(file, needed)) return ERROR_ACCESS_DENIED;
    // A label above the token's own needs the relabel privilege enabled.
    const bool high = call.find("ML:S-1-16-12288") != std::string::npos ||
                      call.find("ML:S-1-16-16384") != std::string::npos;
    if ((what & LABEL_SECURITY_INFORMATION) && high && integrity < SECURITY_MANDATORY_HIGH_RID &&
        !enabled_.contains(L"SeRelabelPrivilege")) {
      return ERROR_PRIVILEGE_NOT_HELD;
    }
    // Wine keeps no owner, group, label or SACL: only the DACL is set.
    if (what & DACL_SECURITY_INFORMATION)
      return Win32Calls::SetSecurity(file, what, owner, group, dacl, sacl);
    return 0;
  }
  BOOL SetCompression(HANDLE file, USHORT format) override {
    made.push_back(file == new_file_ && format == COMPRESSION_FORMAT_DEFAULT ? "compress" : "?");
    // FSCTL_SET_COMPRESSION needs a handle that may read and write the data.
    return Allows(file, FILE_READ_DATA | GENERIC_READ) &&
           Allows(file, FILE_WRITE_DATA | GENERIC_WRITE);
  }
  BOOL RenameByHandle(HANDLE file, const std::wstring& to, DWORD flags) override {
    if (!renames_by_handle) {
      ::SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    made.push_back("rename by handle");
    if (Fails("rename") || !Allows(file, DELETE) || flags != 0x3) return FALSE;
    // Wine renames no file over one that a handle holds: made once both close.
    pending_rename_ = {paths_[file], to};
    return TRUE;
  }
  bool FileId(HANDLE file, std::uint64_t* volume, std::uint64_t* low,
              std::uint64_t* high) override {
    if (!Win32Calls::FileId(file, volume, low, high)) return false;
    *high += id_high;
    return true;
  }
  BOOL Close(HANDLE handle) override {
    access_.erase(handle);
    paths_.erase(handle);
    if (handle == folder_) folder_ = INVALID_HANDLE_VALUE;  // its value goes to the next open
    const BOOL closed = Win32Calls::Close(handle);
    if (pending_rename_ && std::none_of(paths_.begin(), paths_.end(), [&](const auto& open) {
          return open.second == pending_rename_->first || open.second == pending_rename_->second;
        })) {
      Win32Calls::Move(pending_rename_->first, pending_rename_->second, MOVEFILE_REPLACE_EXISTING);
      pending_rename_.reset();
    }
    return closed;
  }
  BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) override {
    if (file == new_file_ && writes_taking_nothing > 0) {
      --writes_taking_nothing;
      ++took_nothing;
      *written = 0;
      return TRUE;
    }
    if (const auto stream = stream_handles_.find(file); stream != stream_handles_.end()) {
      written_streams[stream->second].append(static_cast<const char*>(bytes), size);
    }
    return Win32Calls::Write(file, bytes, size, written);
  }
  BOOL Read(HANDLE file, void* bytes, DWORD size, DWORD* read) override {
    if (Fails("read")) return FALSE;
    return Win32Calls::Read(file, bytes, size, read);
  }
  BOOL Flush(HANDLE file) override {
    if (file == moved_) made.push_back("flush moved file");
    return Win32Calls::Flush(file);
  }
  BOOL Move(const std::wstring& from, const std::wstring& to, DWORD flags) override {
    made.push_back("move");
    if (before_move) std::exchange(before_move, {})();
    if (Fails("move")) return FALSE;
    return Win32Calls::Move(from, to, flags);
  }
  bool Streams(const std::wstring& path, std::vector<std::wstring>& names) override {
    if (streams.empty()) return Win32Calls::Streams(path, names);
    names.push_back(L"::$DATA");
    for (const auto& stream : streams) names.push_back(stream.first);
    return true;
  }
  bool MayOwn(PSID) override { return may_own; }
  bool Holds(const wchar_t* privilege) override { return held.contains(privilege); }
  bool Enable(const wchar_t* privilege, bool* was_enabled) override {
    made.push_back("enable " + Narrow(privilege));
    *was_enabled = false;
    if (!held.contains(privilege)) return false;
    enabled_.insert(privilege);
    return true;
  }
  void Disable(const wchar_t* privilege) override {
    made.push_back("disable " + Narrow(privilege));
    enabled_.erase(privilege);
  }
  DWORD IntegrityLevel() override { return integrity; }

 private:
  static std::string Narrow(const wchar_t* text) { return std::string(text, text + wcslen(text)); }

  // Whether the handle was opened with one of the rights (GENERIC_ALL is
  // all of them); false with ERROR_ACCESS_DENIED otherwise.
  bool Allows(HANDLE handle, DWORD rights) {
    const auto found = access_.find(handle);
    if (found != access_.end() && (found->second & (rights | GENERIC_ALL))) return true;
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }

  bool Fails(const std::string& call) {
    const auto found = failing.find(call);
    if (found == failing.end() || found->second.second == 0) return false;
    --found->second.second;
    ::SetLastError(found->second.first);
    return true;
  }

  // A named stream: the model's read from a scratch file with its bytes, the
  // new file's written to one and recorded.
  HANDLE Stream(const std::wstring& name, DWORD disposition) {
    const std::string scratch = scratch_.File(std::to_string(++streams_made_));
    if (disposition == OPEN_EXISTING) WriteBytes(scratch, streams.at(name));
    const HANDLE handle = Win32Calls::Create(
        std::wstring(scratch.begin(), scratch.end()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
        disposition == OPEN_EXISTING ? OPEN_EXISTING : CREATE_ALWAYS, 0);
    if (disposition != OPEN_EXISTING) {
      stream_handles_[handle] = name;
      written_streams[name].clear();  // CREATE_ALWAYS: written anew
    }
    return handle;
  }

  std::set<std::wstring> enabled_;
  std::map<HANDLE, DWORD> access_;  // what each open handle may do
  std::map<HANDLE, std::wstring> paths_;
  std::optional<std::pair<std::wstring, std::wstring>> pending_rename_;
  HANDLE model_ = INVALID_HANDLE_VALUE;
  HANDLE new_file_ = INVALID_HANDLE_VALUE;
  HANDLE folder_ = INVALID_HANDLE_VALUE;
  HANDLE moved_ = INVALID_HANDLE_VALUE;
  std::map<HANDLE, std::wstring> stream_handles_;
  TempDir scratch_;
  int streams_made_ = 0;
};

class WindowsSteps : public testing::Test {
 protected:
  void SetUp() override { WriteBytes(path_, kOld); }

  // What the check before the first write (the dry run's) says, then what a
  // write of the file through calls says; nullopt for going through.
  std::pair<std::optional<SystemError>, std::optional<SystemError>> CheckAndWrite(
      FakeCalls& calls) {
    Target target(path_);
    Patience patience(nullptr, {}, [](std::chrono::milliseconds) {});
    target.Read(patience);
    const WindowsFolder place{FolderOf(target.file())};
    const WriteSpec spec = WriteSpec::Replacing(target.name());
    const FileState expected = TargetSteps::Expected(target, target.name());
    std::pair<std::optional<SystemError>, std::optional<SystemError>> result;
    try {
      CheckDurably(*WindowsReplaceSteps(place, spec, calls), expected, patience);
    } catch (const SystemError& e) {
      result.first = e;
    }
    waited_for_.clear();
    Patience waits(
        nullptr, [&](const SystemError& hold) { waited_for_.insert(hold.cause()); },
        [](std::chrono::milliseconds) {});
    const std::array<std::string_view, 1> pieces = {kNew};
    try {
      WriteDurably(*WindowsReplaceSteps(place, spec, calls), expected, pieces, waits);
    } catch (const SystemError& e) {
      result.second = e;
    }
    file_ = target.file();
    return result;
  }

  // A refusal by both, before anything changed, with this cause naming the
  // file (or its folder).
  void ExpectRefused(FakeCalls& calls, Cause cause, bool names_the_folder = false) {
    const auto [check, write] = CheckAndWrite(calls);
    ASSERT_TRUE(check.has_value());
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(check->cause(), cause);
    EXPECT_EQ(write->cause(), cause);
    const std::string named = names_the_folder ? FolderOf(file_) : file_;
    EXPECT_EQ(check->path(), named);
    EXPECT_EQ(write->path(), named);
    EXPECT_EQ(ReadBytes(path_), kOld);
    EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
  }

  void ExpectWritten(FakeCalls& calls) {
    const auto [check, write] = CheckAndWrite(calls);
    EXPECT_FALSE(check.has_value()) << check->what();
    EXPECT_FALSE(write.has_value()) << write->what();
    EXPECT_EQ(ReadBytes(path_), kNew);
    EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
  }

  Strings Names() const {
    Strings names = dir_.Names();
    std::erase(names, ".pwmigrate.lock");
    return names;
  }

  bool Made(FakeCalls& calls, const std::string& what) {
    return std::find(calls.made.begin(), calls.made.end(), what) != calls.made.end();
  }

  TempDir dir_;
  std::string path_ = dir_.File("Quorvel.ini");
  std::string file_;
  std::set<Cause> waited_for_;  // what the last write waited for, as told
};

// An owner that the token may not give the new file, and no privilege that
// lets it: the dry run says so before anything changes, naming the file and
// its owner, and the write refuses the same.
TEST_F(WindowsSteps, OwnerThatCannotBeGivenIsRefusedBeforeAnyWrite) {
  FakeCalls calls;
  calls.descriptor = "O:BAG:BAD:(A;;FA;;;BA)";
  calls.may_own = false;
  ExpectRefused(calls, Cause::kOwnerCannotBeSet);
  EXPECT_FALSE(Made(calls, "enable SeRestorePrivilege"));
}

// The restore privilege gives the owner: enabled for that one call, and put
// back right after it, also when the call fails.
TEST_F(WindowsSteps, RestorePrivilegeIsEnabledOnlyAroundTheOwnerChange) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the owner change fails" : "the owner change succeeds");
    WriteBytes(path_, kOld);
    FakeCalls calls;
    calls.descriptor = "O:BAG:BAD:(A;;FA;;;BA)";
    calls.may_own = false;
    calls.held = {L"SeRestorePrivilege"};
    if (fails) calls.failing["owner"] = {ERROR_INVALID_OWNER, 1000};
    const auto [check, write] = CheckAndWrite(calls);
    // The dry run's trial file meets what the write meets.
    EXPECT_EQ(check.has_value(), fails);
    EXPECT_EQ(write.has_value(), fails);
    // Each time, for the owner change alone: the trial's and the write's.
    int enabled = 0;
    for (std::size_t i = 0; i < calls.made.size(); ++i) {
      if (calls.made[i] != "enable SeRestorePrivilege") continue;
      ++enabled;
      ASSERT_LT(i + 2, calls.made.size());
      EXPECT_EQ(calls.made[i + 1], "owner S-1-5-32-544");
      EXPECT_EQ(calls.made[i + 2], "disable SeRestorePrivilege");
    }
    EXPECT_EQ(enabled, 2);
    EXPECT_EQ(ReadBytes(path_), fails ? kOld : kNew);
    if (fails) {
      EXPECT_EQ(write->cause(), Cause::kOwnerCannotBeSet);
    }
  }
}

// What the new file is given of the file's security: owner, primary group,
// DACL with its protection, the integrity label, and the SACL where it could
// be read.
TEST_F(WindowsSteps, CarriesOwnerGroupDaclLabelAndSacl) {
  FakeCalls calls;
  calls.descriptor = "O:BAG:BUD:P(A;;FA;;;BA)(A;;FR;;;BU)S:(AU;SA;FA;;;WD)(ML;;NW;;;ME)";
  calls.sacl_error = 0;
  calls.held = {L"SeSecurityPrivilege"};
  ExpectWritten(calls);
  for (const char* call :
       {"owner S-1-5-32-544", "group S-1-5-32-545", "dacl P A:S-1-5-32-544 A:S-1-5-32-545",
        "label AU:S-1-1-0 ML:S-1-16-8192", "sacl AU:S-1-1-0 ML:S-1-16-8192"}) {
    EXPECT_TRUE(Made(calls, call)) << call;
  }
}

// Without the privilege to read it, Windows hides the SACL: nothing is set
// (the README says so); the label, which needs no privilege, still is.
TEST_F(WindowsSteps, SaclThatCannotBeReadIsNotSet) {
  FakeCalls calls;
  calls.descriptor = "O:BAG:BUD:(A;;FA;;;BA)S:(AU;SA;FA;;;WD)(ML;;NW;;;ME)";
  ExpectWritten(calls);
  EXPECT_TRUE(Made(calls, "label ML:S-1-16-8192"));
  EXPECT_FALSE(std::any_of(calls.made.begin(), calls.made.end(),
                           [](const std::string& call) { return call.starts_with("sacl"); }));
}

// A label above the token's own integrity cannot be set without the relabel
// privilege: refused before any write.
TEST_F(WindowsSteps, LabelAboveTheTokensIsRefused) {
  FakeCalls calls;
  calls.descriptor = "O:BAG:BUD:(A;;FA;;;BA)S:(ML;;NW;;;HI)";
  ExpectRefused(calls, Cause::kAttributeCannotBeSet);
  WriteBytes(path_, kOld);
  calls.held = {L"SeRelabelPrivilege"};
  ExpectWritten(calls);
}

// EFS cannot be carried (the new file would be plain, or the operator's
// alone): refused, and so is an encrypted folder, where a new file is
// encrypted for the operator alone as it is made, naming the folder. NTFS
// compression is carried.
TEST_F(WindowsSteps, EncryptionIsRefusedCompressionCarried) {
  FakeCalls encrypted;
  encrypted.extra_attributes = FILE_ATTRIBUTE_ENCRYPTED;
  ExpectRefused(encrypted, Cause::kEncrypted);

  FakeCalls encrypted_folder;
  encrypted_folder.folder_attributes = FILE_ATTRIBUTE_ENCRYPTED;
  ExpectRefused(encrypted_folder, Cause::kEncrypted, true);

  WriteBytes(path_, kOld);
  FakeCalls compressed;
  compressed.extra_attributes = FILE_ATTRIBUTE_COMPRESSED;
  ExpectWritten(compressed);
  EXPECT_TRUE(Made(compressed, "compress"));
}

// Named data streams (a Zone.Identifier, another program's data) are copied
// to the new file, byte for byte.
TEST_F(WindowsSteps, NamedStreamsAreCarried) {
  FakeCalls calls;
  calls.streams = {{L":Zone.Identifier:$DATA", "[ZoneTransfer]\r\nZoneId=3\r\n"},
                   {L":quorvel:$DATA", std::string("\0\1\2", 3)}};
  ExpectWritten(calls);
  EXPECT_EQ(calls.written_streams, calls.streams);
}

// A move that fails while another program has the file open is told as
// that, naming the file. A program that only looks at the file, sharing
// everything, keeps the move out as well and no probe sees it: where the
// running user may delete the file's name, such a denial is waited out, and
// told as that look after the wait; where it may not, the check before the
// first write refuses, as the write does, at once.
TEST_F(WindowsSteps, MoveBlockedByAnotherProgramNamesTheFile) {
  FakeCalls looked_at;
  looked_at.failing["move"] = {ERROR_ACCESS_DENIED, 3};
  ExpectWritten(looked_at);

  WriteBytes(path_, kOld);
  FakeCalls looking;
  looking.failing["move"] = {ERROR_ACCESS_DENIED, 1000};
  auto [check, write] = CheckAndWrite(looking);
  EXPECT_FALSE(check.has_value());
  ASSERT_TRUE(write.has_value());
  EXPECT_EQ(write->cause(), Cause::kLookedAt);
  EXPECT_EQ(write->path(), file_);
  EXPECT_EQ(ReadBytes(path_), kOld);
  EXPECT_EQ(Names(), Strings{"Quorvel.ini"});

  WriteBytes(path_, kOld);
  FakeCalls held;
  held.failing["move"] = {ERROR_ACCESS_DENIED, 1000};
  held.file_held = true;
  std::tie(check, write) = CheckAndWrite(held);
  // The check before the first write, and so the dry run, finds the holder.
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->cause(), Cause::kInUse);
  ASSERT_TRUE(write.has_value());
  EXPECT_EQ(write->cause(), Cause::kInUse);
  EXPECT_EQ(write->path(), file_);
  EXPECT_EQ(ReadBytes(path_), kOld);

  WriteBytes(path_, kOld);
  FakeCalls denied;
  denied.delete_denied = true;
  ExpectRefused(denied, Cause::kCannotWrite);
}

// A move that the system denies is judged by what is at the file then: a
// program that only looks at it (no probe sees it), one that opened it at
// the move (an open that shares nothing fails), or the right to delete its
// name gone meanwhile (an open for DELETE fails: refused at once). A denied
// rename by handle is judged with the run's own handles closed, so that the
// probe never meets them.
TEST_F(WindowsSteps, DeniedMoveIsJudgedByWhatIsAtTheFileThen) {
  const struct {
    const char* name;
    bool by_handle;
    std::function<void(FakeCalls&)> at_move;
    Cause cause;
  } rows[] = {
      {"only looked at", false, [](FakeCalls&) {}, Cause::kLookedAt},
      {"only looked at, rename by handle", true, [](FakeCalls&) {}, Cause::kLookedAt},
      {"opened by another program", false, [](FakeCalls& calls) { calls.file_held = true; },
       Cause::kInUse},
      {"the right to delete its name gone", false,
       [](FakeCalls& calls) { calls.delete_denied = true; }, Cause::kCannotWrite},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(path_, kOld);
    FakeCalls calls;
    calls.renames_by_handle = row.by_handle;
    calls.failing[row.by_handle ? "rename" : "move"] = {ERROR_ACCESS_DENIED, 1000};
    calls.before_move = [&] { row.at_move(calls); };
    const auto [check, write] = CheckAndWrite(calls);
    EXPECT_FALSE(check.has_value());
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(write->cause(), row.cause);
    EXPECT_EQ(write->path(), file_);
    EXPECT_EQ(ReadBytes(path_), kOld);
    EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
  }
}

// Only a denial of the move is taken for a program that looks at the file:
// every other documented failure there keeps its own cause, waited out only
// where it is a hold.
TEST_F(WindowsSteps, OnlyADeniedMoveIsTakenForALook) {
  for (const testing_support::StepFailure& failure : testing_support::kStepFailures) {
    if (failure.code == ERROR_ACCESS_DENIED) continue;
    SCOPED_TRACE(failure.name);
    WriteBytes(path_, kOld);
    FakeCalls calls;
    calls.failing["move"] = {static_cast<DWORD>(failure.code), 1000};
    const auto [check, write] = CheckAndWrite(calls);
    ASSERT_TRUE(write.has_value());
    EXPECT_NE(write->cause(), Cause::kLookedAt);
    EXPECT_EQ(IsHold(*write), failure.hold);
    EXPECT_EQ(ReadBytes(path_), kOld);
  }
}

// A write that reports success with nothing written is made at most 3 times
// in a row, then fails as the disk's failure with the file unchanged; fewer
// go through.
TEST_F(WindowsSteps, WriteThatTakesNothingFailsAfterThreeTries) {
  for (const int times : {2, 1000}) {
    SCOPED_TRACE(times);
    WriteBytes(path_, kOld);
    FakeCalls calls;
    calls.writes_taking_nothing = times;
    const auto [check, write] = CheckAndWrite(calls);
    EXPECT_FALSE(check.has_value());
    EXPECT_EQ(calls.took_nothing, std::min(times, 3));
    EXPECT_EQ(write.has_value(), times > 2);
    if (write) {
      EXPECT_EQ(write->cause(), Cause::kIoError);
      EXPECT_EQ(write->path(), file_);
    }
    EXPECT_EQ(ReadBytes(path_), times > 2 ? kOld : kNew);
    EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
  }
}

// The folder held by another program without write sharing: a short hold is
// waited out, a long one refused before any write.
TEST_F(WindowsSteps, FolderHeldIsWaitedOutOrRefusedBeforeAWrite) {
  FakeCalls brief;
  brief.failing["check folder"] = {ERROR_SHARING_VIOLATION, 3};
  ExpectWritten(brief);

  WriteBytes(path_, kOld);
  FakeCalls endless;
  endless.failing["check folder"] = {ERROR_SHARING_VIOLATION, 1000};
  ExpectRefused(endless, Cause::kInUse, true);
}

// After the move the file is opened under its name and flushed: what makes
// the rename durable, as far as the documented calls go.
TEST_F(WindowsSteps, MovedFileIsFlushedUnderItsName) {
  FakeCalls calls;
  ExpectWritten(calls);
  const auto at = [&](const std::string& what) {
    return std::find(calls.made.begin(), calls.made.end(), what) - calls.made.begin();
  };
  EXPECT_LT(at("move"), at("open moved file"));
  EXPECT_LT(at("open moved file"), at("flush moved file"));
  EXPECT_LT(at("flush moved file"), static_cast<std::ptrdiff_t>(calls.made.size()));
}

// Where the file system renames by handle, the file is held (no writer can
// come in) and checked on that handle, and the new file renamed over it:
// no MoveFileExW.
TEST_F(WindowsSteps, MoveIsARenameByHandleWhereTheFileSystemHasOne) {
  FakeCalls calls;
  calls.renames_by_handle = true;
  ExpectWritten(calls);
  EXPECT_TRUE(Made(calls, "hold"));
  EXPECT_TRUE(Made(calls, "rename by handle"));
  EXPECT_FALSE(Made(calls, "move"));
}

// Another program that holds the file while the run waits and saves: the
// hold that follows finds another file, and the save is never written over,
// by handle or by MoveFileExW.
TEST_F(WindowsSteps, HolderThatSavesWhileTheRunWaitsKeepsItsSave) {
  for (const bool by_handle : {true, false}) {
    SCOPED_TRACE(by_handle ? "by handle" : "MoveFileExW");
    WriteBytes(path_, kOld);
    const std::string saved = kOld + "; saved meanwhile\r\n";
    FakeCalls calls;
    calls.renames_by_handle = by_handle;
    calls.at_hold = [&] {
      WriteBytes(path_, saved);
      calls.file_held = true;
    };
    const auto [check, write] = CheckAndWrite(calls);
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(write->cause(), Cause::kChangedDuringRun);
    EXPECT_EQ(ReadBytes(path_), saved);
    EXPECT_FALSE(Made(calls, "rename by handle"));
    EXPECT_FALSE(Made(calls, "move"));
    EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
  }
}

// The new file's open for the rename by handle failing, while the run holds
// the file: judged as about the new file, never by a probe of the file,
// which would meet the run's own hold, or any program that merely has the
// file open. A program (a virus scanner) that holds it without sharing its
// deletion, or that quarantines it (a delete pending: the open is denied),
// is waited for as the new file held, naming the folder, and a short hold
// is waited out; a new file that another program removed is told in the
// system's words naming it; any other failure names the folder. Quorvel.ini
// stays as it was.
TEST_F(WindowsSteps, NewFileUnopenedAtTheMoveIsToldAsTheNewFile) {
  const struct {
    const char* name;
    const char* call;  // the open of the new file that fails
    DWORD error;
    int times;
    bool file_open_elsewhere;    // another program has Quorvel.ini open, sharing everything
    std::optional<Cause> cause;  // nullopt: written
    bool names_new_file;         // the path told is the new file's, else its folder
  } rows[] = {
      {"held briefly", "open new file", ERROR_SHARING_VIOLATION, 3, false, std::nullopt, false},
      {"held past every wait", "open new file", ERROR_SHARING_VIOLATION, 1000, false,
       Cause::kNewFileHeld, false},
      {"a delete pending while Quorvel.ini is open elsewhere", "open new file", ERROR_ACCESS_DENIED,
       1000, true, Cause::kNewFileHeld, false},
      {"a delete pending at its look before the move", "look at new file", ERROR_ACCESS_DENIED,
       1000, false, Cause::kNewFileHeld, false},
      {"removed by another program", "open new file", ERROR_FILE_NOT_FOUND, 1, false, Cause::kOther,
       true},
      {"the network share lost", "open new file", ERROR_NETNAME_DELETED, 1, false, Cause::kNetwork,
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(path_, kOld);
    FakeCalls calls;
    calls.renames_by_handle = true;
    calls.failing[row.call] = {row.error, row.times};
    // Opened by the test as another program would, after the check before
    // the first write and the write's own look for a holder: every open that
    // shares nothing (the probe) fails while it is open.
    HANDLE elsewhere = INVALID_HANDLE_VALUE;
    if (row.file_open_elsewhere) {
      calls.before_hold = [&] {
        elsewhere = ::CreateFileW(ExtendedPath(path_).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
      };
    }
    const auto [check, write] = CheckAndWrite(calls);
    if (elsewhere != INVALID_HANDLE_VALUE) ::CloseHandle(elsewhere);
    EXPECT_EQ(row.file_open_elsewhere, elsewhere != INVALID_HANDLE_VALUE);
    EXPECT_FALSE(check.has_value());
    const bool held = !row.cause || *row.cause == Cause::kNewFileHeld;
    EXPECT_EQ(waited_for_, held ? std::set<Cause>{Cause::kNewFileHeld} : std::set<Cause>{});
    EXPECT_EQ(write.has_value(), row.cause.has_value());
    if (write && row.cause) {
      EXPECT_EQ(write->cause(), *row.cause);
      if (row.names_new_file) {
        EXPECT_EQ(FolderOf(write->path()), FolderOf(file_));
        EXPECT_TRUE(IsTemporaryName(NameOf(write->path()))) << write->path();
      } else {
        EXPECT_EQ(write->path(), FolderOf(file_));
      }
    }
    EXPECT_EQ(ReadBytes(path_), row.cause ? kOld : kNew);
    EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
  }
}

// A read of the file at the move that the system refuses is told as a read
// that failed, never as a missing right to write, and nothing moves.
TEST_F(WindowsSteps, ReadAtTheMoveThatFailsIsToldAsARead) {
  FakeCalls calls;
  calls.failing["read"] = {ERROR_ACCESS_DENIED, 1};
  const auto [check, write] = CheckAndWrite(calls);
  EXPECT_FALSE(check.has_value());
  ASSERT_TRUE(write.has_value());
  EXPECT_EQ(write->cause(), Cause::kCannotRead);
  EXPECT_EQ(write->path(), file_);
  EXPECT_EQ(ReadBytes(path_), kOld);
  EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
}

// Another program's save right before the move: where the file system
// renames by handle, the hold keeps writers out and the bytes are compared
// through it, so that even a save that keeps the file's identity (the same
// size within a time step of seconds) is kept. On the MoveFileExW fallback the
// look is closed before the move: a save in that instant is lost, as README
// says; this row shows that instant.
TEST_F(WindowsSteps, SaveRightBeforeTheMove) {
  const std::string same_size = "[user-a]\r\npassword=sav\r\n";
  ASSERT_EQ(same_size.size(), kOld.size());
  for (const bool by_handle : {true, false}) {
    SCOPED_TRACE(by_handle ? "by handle" : "MoveFileExW");
    WriteBytes(path_, kOld);
    FakeCalls calls;
    calls.renames_by_handle = by_handle;
    calls.before_hold = [&] { SaveKeepingModifiedTime(path_, same_size); };
    const auto [check, write] = CheckAndWrite(calls);
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(write->cause(), Cause::kChangedDuringRun);
    EXPECT_EQ(ReadBytes(path_), same_size);
    EXPECT_EQ(calls.hold_share & FILE_SHARE_WRITE, 0u);
    EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
  }
  WriteBytes(path_, kOld);
  FakeCalls fallback;
  fallback.before_move = [&] { WriteBytes(path_, kOld + "; lost\r\n"); };
  ExpectWritten(fallback);
}

// A file put in its place right before the move with the very same bytes
// is another file (another program's, with its own security): its identity
// is compared through the hold too, and it is never written over.
TEST_F(WindowsSteps, FileReplacedByOneOfTheSameBytesIsNotWrittenOver) {
  for (const bool by_handle : {true, false}) {
    SCOPED_TRACE(by_handle ? "by handle" : "MoveFileExW");
    WriteBytes(path_, kOld);
    FakeCalls calls;
    calls.renames_by_handle = by_handle;
    calls.before_hold = [&] {
      const std::string other = dir_.File("saved by another program");
      WriteBytes(other, kOld);
      ASSERT_TRUE(::MoveFileExW(ExtendedPath(other).c_str(), ExtendedPath(path_).c_str(),
                                MOVEFILE_REPLACE_EXISTING));
    };
    const auto [check, write] = CheckAndWrite(calls);
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(write->cause(), Cause::kChangedDuringRun);
    EXPECT_EQ(ReadBytes(path_), kOld);
    EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
  }
}

// An unprotected DACL gets its inherited entries from the folder as it is
// now: where they are not the file's, the new file would get other
// permissions, and the dry run and the write refuse.
TEST_F(WindowsSteps, DaclThatWouldDifferIsRefused) {
  FakeCalls calls;
  calls.descriptor = "O:BAG:BAD:(A;;FA;;;BA)(A;ID;FR;;;BU)";
  calls.dacl_after_set = "D:(A;;FA;;;BA)(A;ID;FA;;;BU)";
  ExpectRefused(calls, Cause::kDaclDiffers);
}

// The file's identity takes the 128-bit identifier where the system gives
// one (ReFS, whose 64-bit index is not unique): a change there alone is
// another file.
TEST_F(WindowsSteps, IdentityTakesThe128BitIdentifier) {
  FakeCalls calls;
  calls.id_high = 1;
  const auto [check, write] = CheckAndWrite(calls);
  ASSERT_TRUE(write.has_value());
  EXPECT_EQ(write->cause(), Cause::kChangedDuringRun);
  EXPECT_EQ(ReadBytes(path_), kOld);
}

// While it is written, the new file is the tool's alone: no other program
// can open it, not even to read.
TEST_F(WindowsSteps, NewFileCannotBeOpenedWhileItIsWritten) {
  class Watching : public FakeCalls {
   public:
    DWORD error = 0;
    HANDLE Create(const std::wstring& path, DWORD access, DWORD share,
                  SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags) override {
      if (disposition == CREATE_NEW) new_path_ = path;
      return FakeCalls::Create(path, access, share, security, disposition, flags);
    }
    BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) override {
      const HANDLE other = ::CreateFileW(new_path_.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
      error = other == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
      if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
      return FakeCalls::Write(file, bytes, size, written);
    }

   private:
    std::wstring new_path_;
  };
  Watching calls;
  ExpectWritten(calls);
  EXPECT_EQ(calls.error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// A file that is already at the first temporary name is another program's:
// it stays as it is, and the new file takes another name.
TEST_F(WindowsSteps, FileAtTheFirstTemporaryNameIsLeftAlone) {
  class Taken : public FakeCalls {
   public:
    std::vector<std::wstring> names;
    HANDLE Create(const std::wstring& path, DWORD access, DWORD share,
                  SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags) override {
      if (disposition == CREATE_NEW) {
        if (names.empty()) {
          const HANDLE mine =
              ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
          DWORD written = 0;
          ::WriteFile(mine, "mine", 4, &written, nullptr);
          ::CloseHandle(mine);
        }
        names.push_back(path);
      }
      return FakeCalls::Create(path, access, share, security, disposition, flags);
    }
  };
  Taken calls;
  const auto [check, write] = CheckAndWrite(calls);
  EXPECT_FALSE(write.has_value());
  // The dry run's trial file and the write's new file, each under a free name.
  ASSERT_EQ(calls.names.size(), 3u);
  EXPECT_NE(calls.names[0], calls.names[1]);
  EXPECT_NE(calls.names[0], calls.names[2]);
  EXPECT_EQ(ReadBytes(path_), kNew);
  const std::string name = NameOf(PlainPath(calls.names[0]));
  EXPECT_TRUE(IsTemporaryName(name)) << name;
  EXPECT_EQ(ReadBytes(dir_.File(name)), "mine");
}

}  // namespace
}  // namespace pwmigrate::os
