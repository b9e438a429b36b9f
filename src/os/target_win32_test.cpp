// Where the Windows target finds the settings file, and whose copy beside it
// it trusts: the owners and DACLs of real Windows answered through the seam.
#include <windows.h>
// After windows.h.
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "os/copy_access.h"
#include "os/paths.h"
#include "os/patience.h"
#include "os/process.h"
#include "os/target.h"
#include "os/target_win32.h"
#include "os/win32_helpers.h"
#include "tests/support/case_name.h"
#include "tests/support/target_steps.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate::os {
namespace {

using testing_support::TempDir;

void Write(const std::wstring& path, const std::string& bytes) {
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  ::CloseHandle(file);
}

// A current folder whose name ends in a dot is itself, not the sibling
// without the dot (which a path through GetFullPathNameW would name).
TEST(WindowsTarget, FolderEndingInADotIsItself) {
  TempDir dir;
  const std::wstring base = ExtendedPath(dir.path().string());
  // What only a prefixed path names, only a prefixed path removes.
  struct Remove {
    std::wstring base;
    ~Remove() {
      for (const wchar_t* name : {L"\\x", L"\\x."}) {
        ::DeleteFileW((base + name + L"\\Quorvel.ini").c_str());
        ::RemoveDirectoryW((base + name).c_str());
      }
    }
  } remove{base};
  for (const wchar_t* name : {L"\\x", L"\\x."}) {
    ASSERT_TRUE(::CreateDirectoryW((base + name).c_str(), nullptr));
    Write(base + name + L"\\Quorvel.ini", name[2] == L'.' ? "dot" : "plain");
  }
  wchar_t before[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(::SetCurrentDirectoryW((base + L"\\x.").c_str()));
  const std::string here = WorkingFolder();
  ::SetCurrentDirectoryW(before);
  ASSERT_TRUE(here.ends_with("x.")) << here;
  Target target(JoinPath(here, "Quorvel.ini"));
  Patience patience;
  EXPECT_EQ(target.Read(patience)->bytes, "dot");
  EXPECT_TRUE(FolderOf(target.file()).ends_with("x.")) << target.file();
}

// The real calls, but for the security descriptors of the files (by name),
// which answer as real Windows would for the owners and DACLs given.
class SecurityCalls : public Win32Calls {
 public:
  std::map<std::wstring, std::string> sddl;  // a file's name: its owner and DACL
  // A file's name: entries added at the end of its DACL, as their bytes.
  std::map<std::wstring, std::vector<std::vector<BYTE>>> entries;

  HANDLE Create(const std::wstring& path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                DWORD disposition, DWORD flags) override {
    const HANDLE handle = Win32Calls::Create(path, access, share, security, disposition, flags);
    if (handle != INVALID_HANDLE_VALUE) names_[handle] = path.substr(path.find_last_of(L'\\') + 1);
    return handle;
  }
  BOOL Close(HANDLE handle) override {
    names_.erase(handle);
    return Win32Calls::Close(handle);
  }
  DWORD GetSecurity(HANDLE file, SECURITY_INFORMATION what,
                    PSECURITY_DESCRIPTOR* descriptor) override {
    const auto name = names_.find(file);
    if (name == names_.end() || !sddl.contains(name->second)) {
      return Win32Calls::GetSecurity(file, what, descriptor);
    }
    // "D:NULL": a NULL DACL, which Wine's SDDL makes an empty one.
    if (sddl[name->second].ends_with("D:NULL")) return NullDacl(descriptor);
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(
            sddl[name->second].c_str(), SDDL_REVISION_1, descriptor, nullptr)) {
      return ::GetLastError();
    }
    if (entries.contains(name->second)) return AddEntries(descriptor, entries[name->second]);
    return 0;
  }

 private:
  // The descriptor again, its DACL with the entries added.
  static DWORD AddEntries(PSECURITY_DESCRIPTOR* descriptor,
                          const std::vector<std::vector<BYTE>>& added) {
    BOOL present = FALSE, defaulted = FALSE;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorOwner(*descriptor, &owner, &defaulted);
    ::GetSecurityDescriptorDacl(*descriptor, &present, &dacl, &defaulted);
    DWORD size = sizeof(ACL) + (dacl != nullptr ? dacl->AclSize : 0);
    for (const std::vector<BYTE>& entry : added) size += static_cast<DWORD>(entry.size());
    std::vector<BYTE> acl_bytes(size);
    const PACL acl = reinterpret_cast<PACL>(acl_bytes.data());
    ::InitializeAcl(acl, size, ACL_REVISION_DS);
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      ::GetAce(dacl, i, &ace);
      ::AddAce(acl, ACL_REVISION_DS, MAXDWORD, ace, static_cast<ACE_HEADER*>(ace)->AceSize);
    }
    for (const std::vector<BYTE>& entry : added) {
      if (!::AddAce(acl, ACL_REVISION_DS, MAXDWORD, const_cast<BYTE*>(entry.data()),
                    static_cast<DWORD>(entry.size()))) {
        return ::GetLastError();
      }
    }
    SECURITY_DESCRIPTOR absolute{};
    ::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorOwner(&absolute, owner, FALSE);
    ::SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE);
    DWORD needed = 0;
    ::MakeSelfRelativeSD(&absolute, nullptr, &needed);
    const PSECURITY_DESCRIPTOR made = ::LocalAlloc(LMEM_FIXED, needed);
    const BOOL done = ::MakeSelfRelativeSD(&absolute, made, &needed);
    ::LocalFree(*descriptor);
    *descriptor = made;
    return done ? 0 : ::GetLastError();
  }

  static DWORD NullDacl(PSECURITY_DESCRIPTOR* descriptor) {
    SECURITY_DESCRIPTOR absolute{};
    PSID owner = nullptr;
    ::ConvertStringSidToSidA("S-1-5-21-1-2-3-1000", &owner);
    ::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorOwner(&absolute, owner, FALSE);
    ::SetSecurityDescriptorDacl(&absolute, TRUE, nullptr, FALSE);
    DWORD size = 0;
    ::MakeSelfRelativeSD(&absolute, nullptr, &size);
    *descriptor = ::LocalAlloc(LMEM_FIXED, size);
    const BOOL made = ::MakeSelfRelativeSD(&absolute, *descriptor, &size);
    ::LocalFree(owner);
    return made ? 0 : ::GetLastError();
  }

  std::map<HANDLE, std::wstring> names_;
};

constexpr const char* kOwner = "O:S-1-5-21-1-2-3-1000";
constexpr const char* kOwnDacl = "D:(A;;FA;;;S-1-5-21-1-2-3-1000)(A;;FR;;;BU)";

// An allowing entry of a type that Wine's descriptor language lacks, as its
// bytes: the object forms with the GUIDs that `flags` says are present (their
// bytes start with 0xAB, which no SID does), the callback forms with a
// condition after the SID.
std::vector<BYTE> Entry(BYTE type, DWORD flags, ACCESS_MASK mask, const char* sid_text) {
  PSID sid = nullptr;
  ::ConvertStringSidToSidA(sid_text, &sid);
  std::vector<BYTE> bytes(sizeof(ACE_HEADER));
  const auto add = [&](const void* data, std::size_t size) {
    const BYTE* start = static_cast<const BYTE*>(data);
    bytes.insert(bytes.end(), start, start + size);
  };
  add(&mask, sizeof mask);
  const bool object =
      type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
  if (object) {
    add(&flags, sizeof flags);
    const std::vector<BYTE> guid(sizeof(GUID), 0xAB);
    if (flags & ACE_OBJECT_TYPE_PRESENT) add(guid.data(), guid.size());
    if (flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) add(guid.data(), guid.size());
  }
  add(sid, ::GetLengthSid(sid));
  ::LocalFree(sid);
  if (type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE) {
    add("artx\x00\x00\x00\x00", 8);  // a conditional expression's signature, then padding
  }
  auto* header = reinterpret_cast<ACE_HEADER*>(bytes.data());
  header->AceType = type;
  header->AceFlags = 0;
  header->AceSize = static_cast<WORD>(bytes.size());
  return bytes;
}

using Entries = std::vector<std::vector<BYTE>>;

// What the system half finds of a copy, for the trust policy to judge.
enum class Found {
  kTrusted,       // owned as the file is (or by the system), changed by nobody else
  kOtherOwner,    // owned by an account that is neither
  kOtherWriters,  // others may change it who may not change the file
};

struct Trust {
  const char* name;
  std::optional<std::string> file;  // the settings file's owner and DACL; nullopt: no file
  std::string copy;
  Found found;
  Entries copy_entries = {};  // added to the copy's DACL
  Entries file_entries = {};  // added to the file's DACL
};

void PrintTo(const Trust& trust, std::ostream* os) { *os << trust.name; }

// A copy whose DACL is the file's but for one entry that lets the users
// change it.
Trust WithEntry(const char* name, std::vector<BYTE> entry) {
  const std::string own = std::string(kOwner) + kOwnDacl;
  return Trust{name, own, own, Found::kOtherWriters, {std::move(entry)}};
}

class CopyTrust : public testing::TestWithParam<Trust> {};

// The copy is trusted only where the file's owner, Administrators, SYSTEM or
// TrustedInstaller own it, and its DACL lets nobody write, delete or take it
// who may not do so with the file; without a file, where the folder's owner
// (or those) own it and nobody else may change it.
TEST_P(CopyTrust, ComesOnlyFromTheFilesOwner) {
  const Trust& trust = GetParam();
  TempDir dir;
  SecurityCalls calls;
  if (trust.file) {
    Write(ExtendedPath(dir.File("Quorvel.ini")), "[users]\r\n");
    calls.sddl[L"Quorvel.ini"] = *trust.file;
    calls.entries[L"Quorvel.ini"] = trust.file_entries;
  }
  Write(ExtendedPath(dir.File("Quorvel.ini.vor-migration")), "[users]\r\n");
  calls.sddl[L"Quorvel.ini.vor-migration"] = trust.copy;
  calls.entries[L"Quorvel.ini.vor-migration"] = trust.copy_entries;
  calls.sddl[Wide(NameOf(dir.path().string()))] = std::string(kOwner) + kOwnDacl;
  const std::unique_ptr<Target> target = TargetSteps::WithState(dir.File("Quorvel.ini"), calls);
  Patience patience;
  const std::optional<CopyContent> copy = target->ReadCopy("Quorvel.ini.vor-migration", patience);
  ASSERT_TRUE(copy.has_value());
  const CopyAccess& access = copy->access;
  const Found found = !access.owner_is_files_or_systems  ? Found::kOtherOwner
                      : access.others_may_change.empty() ? Found::kTrusted
                                                         : Found::kOtherWriters;
  EXPECT_EQ(found, trust.found) << access.owner << " / "
                                << (access.others_may_change.empty()
                                        ? std::string()
                                        : access.others_may_change.front().name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopyTrust,
    testing::Values(Trust{"the file's own", std::string(kOwner) + kOwnDacl,
                          std::string(kOwner) + kOwnDacl, Found::kTrusted},
                    Trust{"the administrators'", std::string(kOwner) + kOwnDacl,
                          std::string("O:BA") + kOwnDacl, Found::kTrusted},
                    Trust{"another user's", std::string(kOwner) + kOwnDacl,
                          std::string("O:S-1-5-21-1-2-3-1001") + kOwnDacl, Found::kOtherOwner},
                    Trust{"the users may write it, the file not", std::string(kOwner) + kOwnDacl,
                          std::string(kOwner) + "D:(A;;FA;;;S-1-5-21-1-2-3-1000)(A;;FW;;;BU)",
                          Found::kOtherWriters},
                    Trust{"the users may delete it, the file not", std::string(kOwner) + kOwnDacl,
                          std::string(kOwner) + "D:(A;;FA;;;S-1-5-21-1-2-3-1000)(A;;SD;;;BU)",
                          Found::kOtherWriters},
                    Trust{"a grant the file gives too", std::string(kOwner) + "D:(A;;FA;;;BU)",
                          std::string(kOwner) + "D:(A;;FA;;;BU)", Found::kTrusted},
                    Trust{"only for what its children inherit", std::string(kOwner) + kOwnDacl,
                          std::string(kOwner) + kOwnDacl + "(A;OIIO;FA;;;WD)", Found::kTrusted},
                    Trust{"a DACL that lets everyone in", std::string(kOwner) + kOwnDacl,
                          std::string(kOwner) + "D:NULL", Found::kOtherWriters},
                    Trust{"no file: the folder owner's", std::nullopt,
                          std::string(kOwner) + kOwnDacl, Found::kTrusted},
                    Trust{"no file: another may write it", std::nullopt,
                          std::string(kOwner) + "D:(A;;FA;;;S-1-5-21-1-2-3-1000)(A;;FW;;;WD)",
                          Found::kOtherWriters},
                    // Every type of entry that allows: its SID where its type keeps it.
                    WithEntry("an object entry lets the users write it",
                              Entry(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, FILE_GENERIC_WRITE, "BU")),
                    WithEntry("an object entry with both GUIDs lets the users delete it",
                              Entry(ACCESS_ALLOWED_OBJECT_ACE_TYPE,
                                    ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT,
                                    DELETE, "BU")),
                    WithEntry("a callback entry lets the users write it",
                              Entry(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_WRITE_DATA, "BU")),
                    WithEntry("a callback object entry lets the users take it",
                              Entry(ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE,
                                    ACE_OBJECT_TYPE_PRESENT, WRITE_OWNER, "BU")),
                    WithEntry("generic write in an entry",
                              Entry(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, GENERIC_WRITE, "BU")),
                    // A grant of the file that hangs on a condition stands only for
                    // the very same grant of the copy.
                    Trust{"the file's conditional grant, the copy's plain one",
                          std::string(kOwner) + kOwnDacl,
                          std::string(kOwner) + kOwnDacl + "(A;;FW;;;BU)",
                          Found::kOtherWriters,
                          {},
                          {Entry(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_GENERIC_WRITE, "BU")}},
                    Trust{"the same conditional grant in both",
                          std::string(kOwner) + kOwnDacl,
                          std::string(kOwner) + kOwnDacl,
                          Found::kTrusted,
                          {Entry(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_GENERIC_WRITE, "BU")},
                          {Entry(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_GENERIC_WRITE, "BU")}}),
    testing_support::NameField());

// The dry run warns where other accounts may rename or delete files in the
// folder: where its DACL lets anyone but its owner and the system delete its
// files (FILE_DELETE_CHILD) or take the folder (its DACL, its owner).
TEST(WindowsTarget, OthersMayReplaceFilesWhereTheFoldersDaclLetsThem) {
  const std::string own = std::string(kOwner) + "D:(A;;FA;;;S-1-5-21-1-2-3-1000)(A;;FA;;;SY)";
  const struct {
    const char* name;
    std::string folder;
    bool others;
  } rows[] = {
      {"the users may read it", own + "(A;;0x1200a9;;;BU)", false},
      {"the users may delete its files", own + "(A;;0x40;;;BU)", true},
      {"the users may change its DACL", own + "(A;;WD;;;BU)", true},
      {"the users may take it", own + "(A;;WO;;;BU)", true},
      {"everyone may do anything", std::string(kOwner) + "D:NULL", true},
      {"only for what its children inherit", own + "(A;OICIIO;FA;;;BU)", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    Write(ExtendedPath(dir.File("Quorvel.ini")), "[users]\r\n");
    SecurityCalls calls;
    calls.sddl[Wide(NameOf(dir.path().string()))] = row.folder;
    const std::unique_ptr<Target> target = TargetSteps::WithState(dir.File("Quorvel.ini"), calls);
    EXPECT_EQ(target->OthersMayReplaceFiles(), row.others);
  }
}

// The real calls, but Quorvel.ini, opened as itself (not followed), is a
// reparse point with the given tag.
class ReparseCalls : public Win32Calls {
 public:
  explicit ReparseCalls(DWORD tag) : tag_(tag) {}
  HANDLE Create(const std::wstring& path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                DWORD disposition, DWORD flags) override {
    const HANDLE handle = Win32Calls::Create(path, access, share, security, disposition, flags);
    if (handle != INVALID_HANDLE_VALUE && path.ends_with(L"\\Quorvel.ini") &&
        (flags & FILE_FLAG_OPEN_REPARSE_POINT)) {
      unfollowed_.push_back(handle);
    }
    return handle;
  }
  BOOL Close(HANDLE handle) override {
    std::erase(unfollowed_, handle);
    return Win32Calls::Close(handle);
  }
  BOOL GetInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) override {
    if (!Win32Calls::GetInformation(file, info)) return FALSE;
    if (std::ranges::find(unfollowed_, file) != unfollowed_.end()) {
      info->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    return TRUE;
  }
  bool ReparseTag(HANDLE, DWORD* tag) override {
    *tag = tag_;
    return true;
  }

 private:
  DWORD tag_;
  std::vector<HANDLE> unfollowed_;
};

// A file that a file system filter keeps is refused by what it is, before
// the run writes; a link that took the resolved name is another file.
TEST(WindowsTarget, ReparsePointIsRefusedByWhatItIs) {
  const struct {
    DWORD tag;
    std::optional<std::string> kind;  // nullopt: changed during the run
  } rows[] = {
      {0x9000101A, "ein Cloud-Platzhalter (etwa von OneDrive)"},
      {0x80000013, "eine Datei der Datendeduplizierung"},
      {0x80000017, "eine mit compact komprimierte Datei"},
      {0x80000099, "ein Analysepunkt mit dem Tag 0x80000099"},
      {IO_REPARSE_TAG_SYMLINK, std::nullopt},
      {IO_REPARSE_TAG_MOUNT_POINT, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tag);
    TempDir dir;
    Write(ExtendedPath(dir.File("Quorvel.ini")), "[users]\r\n");
    ReparseCalls calls(row.tag);
    const std::unique_ptr<Target> target = TargetSteps::WithState(dir.File("Quorvel.ini"), calls);
    Patience patience;
    try {
      target->Read(patience);
      ADD_FAILURE() << "read";
    } catch (const SystemError& e) {
      EXPECT_EQ(e.cause(), row.kind ? Cause::kReparsePoint : Cause::kChangedDuringRun);
      if (row.kind) {
        EXPECT_EQ(e.subject(), *row.kind);
      }
    }
  }
}

// The real calls, but the lock file cannot be made for a number of tries,
// with an error, and what its name then shows: attributes, and whether the
// folder lists it (a file being deleted is listed, though it has none).
class LockCalls : public Win32Calls {
 public:
  DWORD error = ERROR_ACCESS_DENIED;
  int failures = 0;
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  bool listed = false;

  HANDLE Create(const std::wstring& path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                DWORD disposition, DWORD flags) override {
    if (IsLock(path) && failures > 0) {
      --failures;
      ::SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
    return Win32Calls::Create(path, access, share, security, disposition, flags);
  }
  DWORD Attributes(const std::wstring& path) override {
    if (!IsLock(path)) return Win32Calls::Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) ::SetLastError(ERROR_ACCESS_DENIED);
    return attributes;
  }
  bool List(const std::wstring& pattern, std::vector<WIN32_FIND_DATAW>& found) override {
    if (!IsLock(pattern)) return Win32Calls::List(pattern, found);
    found.clear();
    if (listed) found.push_back(WIN32_FIND_DATAW{});
    return true;
  }

 private:
  static bool IsLock(const std::wstring& path) { return path.ends_with(L"\\.pwmigrate.lock"); }
};

// A lock that cannot be taken is never run without; only a lock file that
// is still being deleted (the last run's) is waited for, with its note.
TEST(WindowsTarget, LockIsWaitedForOnlyWhileTheLastRunsIsGoing) {
  const struct {
    const char* name;
    DWORD error;
    int failures;
    DWORD attributes;
    bool listed;
    std::optional<Cause> cause;  // nullopt: taken
    bool noted;
  } rows[] = {
      {"another run holds it", ERROR_SHARING_VIOLATION, 1, FILE_ATTRIBUTE_HIDDEN, true,
       Cause::kSecondRun, false},
      {"the last run's, deleted a moment later", ERROR_ACCESS_DENIED, 3, INVALID_FILE_ATTRIBUTES,
       true, std::nullopt, true},
      {"one that never goes", ERROR_ACCESS_DENIED, 1'000, INVALID_FILE_ATTRIBUTES, true,
       Cause::kLockUnavailable, true},
      {"a folder at its name", ERROR_ACCESS_DENIED, 1, FILE_ATTRIBUTE_DIRECTORY, true,
       Cause::kLockIsFolder, false},
      {"a folder that takes no new file", ERROR_ACCESS_DENIED, 1, INVALID_FILE_ATTRIBUTES, false,
       Cause::kCannotWrite, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    Write(ExtendedPath(dir.File("Quorvel.ini")), "[users]\r\n");
    LockCalls calls;
    calls.error = row.error;
    calls.failures = row.failures;
    calls.attributes = row.attributes;
    calls.listed = row.listed;
    std::vector<Cause> notes;
    Patience patience(
        nullptr, [&](const SystemError& held) { notes.push_back(held.cause()); },
        [](std::chrono::milliseconds) {});
    std::optional<Cause> cause;
    try {
      TargetSteps::WaitingWithState(dir.File("Quorvel.ini"), patience, calls);
    } catch (const SystemError& e) {
      cause = e.cause();
    }
    EXPECT_EQ(cause, row.cause);
    EXPECT_EQ(!notes.empty(), row.noted);
    for (const Cause noted : notes) EXPECT_EQ(noted, Cause::kLockFileLeft);
  }
}

// The real calls, but right before the file is looked at again by its
// resolved name, another file is moved over it: another run's replace.
class ReplacedCalls : public Win32Calls {
 public:
  HANDLE Create(const std::wstring& path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                DWORD disposition, DWORD flags) override {
    if (!replaced && path.ends_with(L"\\Quorvel.ini") && (flags & FILE_FLAG_OPEN_REPARSE_POINT)) {
      replaced = true;
      const std::wstring other = path + L".other";
      os::Write(other, "[users]\r\n");
      ::MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    return Win32Calls::Create(path, access, share, security, disposition, flags);
  }
  bool replaced = false;
};

// Another run that replaces the file while this one looks at it is told as
// that run, never as a change by another program: the lock comes first.
TEST(WindowsTarget, AnotherRunsReplaceWhileTheFileIsLookedAtIsASecondRun) {
  TempDir dir;
  Write(ExtendedPath(dir.File("Quorvel.ini")), "[users]\r\n");
  const Target first(dir.File("Quorvel.ini"));
  ReplacedCalls calls;
  std::optional<Cause> cause;
  try {
    TargetSteps::WithState(dir.File("Quorvel.ini"), calls);
  } catch (const SystemError& e) {
    cause = e.cause();
  }
  EXPECT_EQ(cause, Cause::kSecondRun);
}

}  // namespace
}  // namespace pwmigrate::os
