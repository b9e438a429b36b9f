// Who owns a file or a folder on Windows, and who may change it, as its
// security descriptor says: what the copy's trust asks of a copy beside the
// settings file (copy_trust.h decides). The descriptors come through the
// seam (os/win32_calls.h).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "os/copy_access.h"

namespace pwmigrate::os {

// An account as the operator knows it ("BUILTIN\Administratoren"), or its SID.
std::string AccountName(PSID sid);

// A file's owner and DACL, in the self-relative descriptor that holds them.
struct Protection {
  std::unique_ptr<void, decltype(&::LocalFree)> descriptor{nullptr, &::LocalFree};
  PSID owner = nullptr;
  PACL dacl = nullptr;
  bool null_dacl = false;  // a DACL that lets everyone do everything
};

// The owner and DACL of the descriptor (from GetSecurityInfo), which it
// takes over.
Protection ProtectionOf(PSECURITY_DESCRIPTOR descriptor);

// What the copy's trust asks (copy_trust.h) of a copy with this protection,
// against the settings file's, or the folder's owner where there is no
// file: whether the file's owner (the folder's), Administrators, SYSTEM or
// TrustedInstaller owns it, and which other accounts a grant lets write,
// delete or take it (a DACL that lets everyone in first, then the grants in
// their order) where the file does not give the same account so.
CopyAccess AccessOfCopy(const Protection& copy, const Protection* file, PSID folder_owner);

// True where the folder's DACL lets an account other than its owner,
// Administrators, SYSTEM or TrustedInstaller delete or rename what is in it.
bool OthersMayDeleteIn(const Protection& folder);

}  // namespace pwmigrate::os
