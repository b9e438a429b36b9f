// The Windows replace driven through its seam: every call can fail, at any
// step, with the errors that real disks, scanners and ReplaceFile's partial
// states give; the security that Wine does not keep is checked at the calls.
#include "settings/durable_replace_win32.h"

#include <windows.h>
// After windows.h.
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

#include "os/retry_win32.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate {
namespace {

using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;
using Strings = std::vector<std::string>;

constexpr DWORD kUnableToRemoveReplaced = 1175;  // ERROR_UNABLE_TO_REMOVE_REPLACED
constexpr DWORD kUnableToMoveReplacement = 1176;
constexpr DWORD kUnableToMoveReplacement2 = 1177;

// A descriptor's text in the security descriptor language.
std::string Sddl(PSECURITY_DESCRIPTOR descriptor, SECURITY_INFORMATION what) {
  char* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, what,
                                                              &text, nullptr)) {
    return "(none)";
  }
  std::string sddl = text;
  ::LocalFree(text);
  return sddl;
}

std::string DaclSddl(PACL dacl, bool protect) {
  SECURITY_DESCRIPTOR descriptor{};
  ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  ::SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE);
  if (protect) ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  return Sddl(&descriptor, DACL_SECURITY_INFORMATION);
}

// The real calls, but for the one chosen to fail: from its nth call on, it
// fails `times` times with `error`. Records every call, and what the new
// file's security was set to; pauses cost no time.
class FailingCalls : public ReplaceCalls {
 public:
  std::string step;
  int nth = 1;
  int times = 1;
  DWORD error = 0;
  // When set, what GetSecurity reports of the original file.
  std::string original_sddl;

  Strings made;
  std::string created_sddl;               // the new file's descriptor at its making
  std::vector<std::string> set_security;  // "owner <sid>" or "dacl <sddl>"
  FILE_BASIC_INFO basic{};                // what the new file's attributes were set to
  DWORD created_flags = 0;                // the new file's CreateFileW flags
  DWORD move_flags = 0;
  DWORD paused = 0;

  HANDLE Create(const std::wstring& path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                DWORD disposition, DWORD flags) override {
    if (Hit("Create")) return INVALID_HANDLE_VALUE;
    if (disposition == CREATE_NEW && security != nullptr) {
      created_sddl = Sddl(security->lpSecurityDescriptor, DACL_SECURITY_INFORMATION);
      created_flags = flags;
    }
    return ReplaceCalls::Create(path, access, share, security, disposition, flags);
  }
  BOOL GetInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) override {
    return Hit("GetInformation") ? FALSE : ReplaceCalls::GetInformation(file, info);
  }
  DWORD GetSecurity(HANDLE file, SECURITY_INFORMATION what, PSID* owner, PACL* dacl,
                    PSECURITY_DESCRIPTOR* descriptor) override {
    if (Hit("GetSecurity")) return error;
    const bool original = ++security_reads_ == 1;
    if (!original || original_sddl.empty()) {
      return ReplaceCalls::GetSecurity(file, what, owner, dacl, descriptor);
    }
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(
            original_sddl.c_str(), SDDL_REVISION_1, descriptor, nullptr)) {
      return ::GetLastError();
    }
    BOOL present = FALSE, defaulted = FALSE;
    ::GetSecurityDescriptorOwner(*descriptor, owner, &defaulted);
    if (dacl != nullptr) ::GetSecurityDescriptorDacl(*descriptor, &present, dacl, &defaulted);
    return 0;
  }
  DWORD SetSecurity(HANDLE file, SECURITY_INFORMATION what, PSID owner, PACL dacl) override {
    if (Hit("SetSecurity")) return error;
    if (what & OWNER_SECURITY_INFORMATION) {
      char* sid = nullptr;
      ::ConvertSidToStringSidA(owner, &sid);
      set_security.push_back(std::string("owner ") + (sid ? sid : "?"));
      ::LocalFree(sid);
      return 0;  // Wine keeps no owner either
    }
    set_security.push_back("dacl " + DaclSddl(dacl, (what & PROTECTED_DACL_SECURITY_INFORMATION)));
    return ReplaceCalls::SetSecurity(file, what, owner, dacl);
  }
  BOOL SetBasicInfo(HANDLE file, FILE_BASIC_INFO* info) override {
    if (Hit("SetBasicInfo")) return FALSE;
    basic = *info;
    return ReplaceCalls::SetBasicInfo(file, info);
  }
  BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) override {
    return Hit("Write") ? FALSE : ReplaceCalls::Write(file, bytes, size, written);
  }
  BOOL Flush(HANDLE file) override { return Hit("Flush") ? FALSE : ReplaceCalls::Flush(file); }
  BOOL Close(HANDLE handle) override {
    if (Hit("Close")) {
      ReplaceCalls::Close(handle);  // the handle is gone all the same
      ::SetLastError(error);
      return FALSE;
    }
    return ReplaceCalls::Close(handle);
  }
  BOOL Move(const std::wstring& from, const std::wstring& to, DWORD flags) override {
    if (Hit("Move")) return FALSE;
    move_flags = flags;
    return ReplaceCalls::Move(from, to, flags);
  }
  BOOL Delete(const std::wstring& path) override {
    return Hit("Delete") ? FALSE : ReplaceCalls::Delete(path);
  }
  void Pause(DWORD milliseconds) override { paused += milliseconds; }

 private:
  bool Hit(const char* call) {
    made.push_back(call);
    if (step != call) return false;
    const int count = ++counts_[call];
    if (count < nth || count >= nth + times) return false;
    ::SetLastError(error);
    return true;
  }
  std::map<std::string, int> counts_;
  int security_reads_ = 0;
};

const std::string kOld = "[user-a]\r\npassword=old\r\n";
const std::string kNew = "[user-a]\r\npassword=new\r\n";

class WindowsReplace : public testing::Test {
 protected:
  // Replaces the file through calls; true when it went through.
  bool Replace(FailingCalls& calls) {
    const std::array<std::string_view, 1> pieces = {kNew};
    try {
      ReplaceDurably(calls, path_, pieces);
      return true;
    } catch (const SystemError&) {
      return false;
    }
  }
  Strings Names() const { return dir_.Names(); }

  TempDir dir_;
  std::string path_ = dir_.File("Quorvel.ini");
  void SetUp() override { WriteBytes(path_, kOld); }
};

struct Step {
  const char* call;
  int nth;
  bool waits;  // another program's hold on it is waited out
};

// The steps of one replace of an existing file, in order.
const Step kSteps[] = {
    {"Create", 1, true},           // the original, for its attributes and security
    {"GetInformation", 1, false},  // its attributes, links and times
    {"GetSecurity", 1, false},     // its owner and DACL
    {"Create", 2, true},           // the rights to write and delete it
    {"Create", 3, false},          // the right to make files in its folder
    {"Create", 4, true},           // the new file
    {"GetSecurity", 2, false},     // the new file's owner
    {"SetSecurity", 1, false},     // the original's DACL
    {"SetBasicInfo", 1, false},    // its attributes and creation time
    {"Write", 1, false},
    {"Flush", 1, false},
    {"GetInformation", 2, false},  // the new file's identity
    {"Close", 4, false},           // the new file, before the move
    {"Move", 1, true},
};

const DWORD kErrors[] = {kUnableToRemoveReplaced,   kUnableToMoveReplacement,
                         kUnableToMoveReplacement2, ERROR_SHARING_VIOLATION,
                         ERROR_ACCESS_DENIED,       ERROR_DISK_FULL};

// Whatever any call answers at any step, the file is the old one or the new
// one, whole, and no copy is left: a failure leaves the old one, and one that
// another program causes for a moment is waited out.
TEST_F(WindowsReplace, AnyFailureAtAnyStepLeavesTheFileWhole) {
  for (const Step& step : kSteps) {
    for (const DWORD error : kErrors) {
      SCOPED_TRACE(testing::Message() << step.call << " #" << step.nth << " fails with " << error);
      WriteBytes(path_, kOld);
      FailingCalls calls;
      calls.step = step.call;
      calls.nth = step.nth;
      calls.error = error;
      const bool waited_out = step.waits && os::IsTransient(error);
      EXPECT_EQ(Replace(calls), waited_out);
      EXPECT_EQ(ReadBytes(path_), waited_out ? kNew : kOld);
      EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
      EXPECT_EQ(calls.paused, waited_out ? 10u : 0u);
    }
  }
}

// A hold that outlasts the budget fails the replace, with the file old and no
// copy left; one within it is waited out with growing pauses.
TEST_F(WindowsReplace, HoldsAreWaitedOutForTheBudgetOnly) {
  FailingCalls brief;
  brief.step = "Move";
  brief.times = 5;
  brief.error = ERROR_SHARING_VIOLATION;
  EXPECT_TRUE(Replace(brief));
  EXPECT_EQ(brief.paused, 10u + 20 + 40 + 80 + 160);
  EXPECT_EQ(ReadBytes(path_), kNew);

  WriteBytes(path_, kOld);
  FailingCalls endless;
  endless.step = "Move";
  endless.times = 1000;
  endless.error = ERROR_LOCK_VIOLATION;
  EXPECT_FALSE(Replace(endless));
  EXPECT_GE(endless.paused, os::kTransientRetryBudgetMs);
  EXPECT_LT(endless.paused, os::kTransientRetryBudgetMs + 1000);
  EXPECT_EQ(ReadBytes(path_), kOld);
  EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
}

// Even when the copy cannot be deleted, the file is the old one; the copy is
// left for the next run, which removes it.
TEST_F(WindowsReplace, CopyThatCannotBeDeletedIsLeftAndRemovedLater) {
  // The move fails, then every delete.
  struct MoveFails : FailingCalls {
    BOOL Move(const std::wstring&, const std::wstring&, DWORD) override {
      ::SetLastError(kUnableToMoveReplacement);
      return FALSE;
    }
  };
  MoveFails calls;
  calls.step = "Delete";
  calls.times = 1000;
  calls.error = ERROR_ACCESS_DENIED;
  EXPECT_FALSE(Replace(calls));
  EXPECT_EQ(ReadBytes(path_), kOld);
  const Strings names = Names();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(IsTemporaryName(names[0])) << names[0];
  EXPECT_EQ(ReadBytes(dir_.File(names[0])), kNew);

  RemoveLeftovers(dir_.path().string());
  EXPECT_EQ(Names(), Strings{"Quorvel.ini"});

  // A delete that another program blocks for a moment is waited out.
  MoveFails brief;
  brief.step = "Delete";
  brief.error = ERROR_SHARING_VIOLATION;
  EXPECT_FALSE(Replace(brief));
  EXPECT_EQ(ReadBytes(path_), kOld);
  EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
}

// The new file is its maker's alone from the start, and ends with the
// original's DACL, with the original's protection from inheritance, and its
// owner; when either cannot be set, nothing changes.
TEST_F(WindowsReplace, CarriesTheOriginalsSecurityOrRefuses) {
  struct Case {
    const char* original;
    const char* dacl_set;
  };
  for (const Case& c : {Case{"O:BAD:P(A;;FA;;;BA)(A;;FR;;;BU)", "D:P(A;;FA;;;BA)(A;;FR;;;BU)"},
                        Case{"O:BAD:AI(A;;FA;;;BA)", "D:(A;;FA;;;BA)"}}) {
    SCOPED_TRACE(c.original);
    WriteBytes(path_, kOld);
    FailingCalls calls;
    calls.original_sddl = c.original;
    ASSERT_TRUE(Replace(calls));
    EXPECT_TRUE(calls.created_sddl.starts_with("D:P(A;;FA;;;")) << calls.created_sddl;
    EXPECT_EQ(std::count(calls.created_sddl.begin(), calls.created_sddl.end(), '('), 1)
        << calls.created_sddl;
    EXPECT_EQ(calls.set_security,
              (Strings{"owner S-1-5-32-544", std::string("dacl ") + c.dacl_set}));
  }
  for (const char* refused : {"SetSecurity"}) {
    for (const int nth : {1, 2}) {
      WriteBytes(path_, kOld);
      FailingCalls calls;
      calls.original_sddl = "O:BAD:P(A;;FA;;;BA)";
      calls.step = refused;
      calls.nth = nth;
      calls.error = nth == 1 ? ERROR_INVALID_OWNER : ERROR_ACCESS_DENIED;
      EXPECT_FALSE(Replace(calls)) << nth;
      EXPECT_EQ(ReadBytes(path_), kOld);
      EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
    }
  }
}

// What makes the replace durable: the new file is written through and
// flushed, then closed, and only then moved, with write-through.
TEST_F(WindowsReplace, FlushesTheNewFileAndMovesItWithWriteThrough) {
  FailingCalls calls;
  ASSERT_TRUE(Replace(calls));
  EXPECT_TRUE(calls.created_flags & FILE_FLAG_WRITE_THROUGH);
  EXPECT_EQ(calls.move_flags,
            static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  const auto at = [&](const char* call) {
    return std::find(calls.made.begin(), calls.made.end(), call) - calls.made.begin();
  };
  EXPECT_LT(at("Write"), at("Flush"));
  EXPECT_LT(at("Flush"), at("Move"));
  EXPECT_EQ(calls.made.end()[-1], "Move");
  EXPECT_EQ(calls.made.end()[-2], "Close");
}

// The original's attributes and its creation time, which Wine does not keep,
// as they are handed to the new file.
TEST_F(WindowsReplace, CarriesAttributesAndCreationTime) {
  ASSERT_TRUE(::SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  WIN32_FILE_ATTRIBUTE_DATA before{};
  ASSERT_TRUE(::GetFileAttributesExA(path_.c_str(), GetFileExInfoStandard, &before));
  FailingCalls calls;
  ASSERT_TRUE(Replace(calls));
  EXPECT_EQ(calls.basic.CreationTime.LowPart, before.ftCreationTime.dwLowDateTime);
  EXPECT_EQ(static_cast<DWORD>(calls.basic.CreationTime.HighPart),
            before.ftCreationTime.dwHighDateTime);
  EXPECT_EQ(
      calls.basic.FileAttributes,
      before.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
}

}  // namespace
}  // namespace pwmigrate
