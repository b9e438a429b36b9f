// The Windows side of os::Target, shared by its resolution (target_win32.cpp),
// its write steps (replace_steps_win32.cpp) and the tests that drive them
// through the seam.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "os/durable_replace.h"
#include "os/target.h"
#include "os/win32_calls.h"
#include "os/win32_helpers.h"

namespace pwmigrate::os {

struct Target::SystemState {
  // With the real calls, or a test's.
  SystemState() : owned(std::make_unique<Win32Calls>()), calls(*owned) {}
  explicit SystemState(Win32Calls& seam) : calls(seam) {}

  std::unique_ptr<Win32Calls> owned;
  Win32Calls& calls;
  // The folder, held without delete sharing, so that it cannot be renamed
  // or removed during the run; invalid where it could not be held so.
  Handle folder{calls, INVALID_HANDLE_VALUE};
  Handle lock{calls, INVALID_HANDLE_VALUE};  // ".pwmigrate.lock" in the folder
  // Whether a file was there when it was resolved, and which.
  bool exists = false;
  bool directory = false;
  FileIdentity resolved;  // its volume and file index; size and time unused
};

// What identifies the state of the file open at handle: its volume and file
// identifier (the 128-bit one of FileIdInfo where the system gives it, which
// ReFS needs), its size and its last write time.
inline FileIdentity IdentityOf(Win32Calls& calls, HANDLE handle,
                               const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity = IdentityOf(info);
  std::uint64_t volume = 0, low = 0, high = 0;
  if (calls.FileId(handle, &volume, &low, &high)) {
    identity.device = volume;
    identity.file = low;
    identity.file_high = high;
  }
  return identity;
}

// The final path of what handle opened, names as stored, without the "\\?\"
// prefix; nullopt where the system cannot tell one (some drivers).
std::optional<std::string> FinalPath(Win32Calls& calls, HANDLE handle);

// What a file that is a reparse point but no link is, in the operator's
// words: a file system filter keeps it (a cloud placeholder, deduplication,
// WOF compression), and a replace would drop what the filter keeps.
std::string ReparseKind(DWORD tag);

// For a file opened without following links (info from its handle): a link
// at a name already resolved means another file took the name (changed
// during the run); any other reparse point is refused by what it is.
void CheckNoReparsePoint(Win32Calls& calls, HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info,
                         const std::string& path, const std::string& changed_path);

// Where a write's steps make their calls: the folder.
struct WindowsFolder {
  std::string folder;
};

// The steps of one write in the folder, every call made through calls.
std::unique_ptr<ReplaceSteps> WindowsReplaceSteps(const WindowsFolder& folder, WriteSpec spec,
                                                  Win32Calls& calls);

// Where Windows file virtualization (UAC) keeps its own copy of the file
// `name` in folder for old programs, when such a copy exists that the
// running user can see; nullopt otherwise.
std::optional<std::string> VirtualStoreCopyOf(Win32Calls& calls, const std::string& folder,
                                              const std::string& name);

}  // namespace pwmigrate::os
