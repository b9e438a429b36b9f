// The Windows side of os::Target, shared by its resolution (target_win32.cpp)
// and its write steps (replace_steps_win32.cpp).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "os/durable_replace.h"
#include "os/target.h"
#include "os/win32_calls.h"
#include "os/win32_helpers.h"

namespace pwmigrate::os {

struct Target::State {
  // The folder, held without delete sharing, so that it cannot be renamed
  // or removed during the run; invalid where it could not be held so.
  ScopedHandle folder_handle;
  ScopedHandle lock;  // ".pwmigrate.lock" in the folder
  // Whether a file was there when it was resolved, and which.
  bool exists = false;
  bool directory = false;
  FileIdentity resolved;  // its volume and file index; size and time unused
  Win32Calls calls;       // the real ones
};

// The steps of one write in the target's folder, every call made through
// calls.
std::unique_ptr<ReplaceSteps> WindowsReplaceSteps(const Target::Place& place, WriteSpec spec,
                                                  Win32Calls& calls);

// Where Windows file virtualization (UAC) keeps its own copy of the file
// `name` in folder for old programs, when such a copy exists that the
// running user can see; nullopt otherwise.
std::optional<std::string> VirtualStoreCopy(const std::string& folder, const std::string& name);

}  // namespace pwmigrate::os
