// The copy's trust: when a copy beside the settings file is the record of
// its migration. It is where the settings file's owner or the system's own
// accounts (root; Administrators, SYSTEM, TrustedInstaller) own it and no
// other account may write, delete or take it that may not do so with the
// settings file; without a settings file, where the folder's owner or the
// system's own accounts own it and no other account may change it. A copy
// found under another name than its own is doubted for its name alone.
// Each system answers who owns the copy and who else may change it
// (os/copy_access.h); what follows is decided here.
#pragma once

#include <optional>
#include <string>

#include "os/copy_access.h"

namespace pwmigrate {

// Why the copy cannot be trusted as the record of the migration: another
// account than the file's owner owns it, or may change it where it may not
// change the file. Names the accounts as the operator knows them.
struct CopyDoubt {
  // Another owner than the file's; a writer the file does not have; or, for
  // a copy found under another name than its own, none of these.
  enum class Kind { kOwner, kWriter, kOtherName };
  // Who else may change the copy.
  using Writer = os::CopyAccess::Account;
  Kind kind;
  std::string copy_owner;
  std::string file_owner;  // the settings file's, or the folder's where there is no file
  bool no_file = false;    // judged against the folder: there is no settings file
  Writer writer = Writer::kEveryone;
  std::string writer_name;  // the user's or the group's
};

// The doubt about a copy of this access, found under its own name or
// another; nullopt: it can be trusted. The owner is told before a writer,
// and of the writers the first the system reports.
std::optional<CopyDoubt> DoubtOfCopy(const os::CopyAccess& access, bool under_own_name);

}  // namespace pwmigrate
