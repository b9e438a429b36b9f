// Who may change a copy beside the settings file, as the system reports it:
// the answers to the questions that the copy's trust asks (copy_trust.h),
// from the copy's owner and its mode and ACL here, its security descriptor
// on Windows (os/who_may_write_*.h).
#pragma once

#include <string>
#include <vector>

namespace pwmigrate::os {

struct CopyAccess {
  // An account that may change the copy: a user, a group, or everyone.
  enum class Account { kUser, kGroup, kEveryone };
  struct Writer {
    Account account;
    std::string name;  // as the operator knows it; empty for everyone
  };
  std::string owner;         // the copy's, as the system names it
  std::string judged_owner;  // the settings file's, or the folder's where there is none
  bool no_file = false;      // judged against the folder: there is no settings file
  // The copy's owner is the settings file's (the folder's where there is no
  // file) or the system's own: root; Administrators, SYSTEM, TrustedInstaller.
  bool owner_is_files_or_systems = false;
  // The accounts besides those that may write, delete or take the copy
  // where they may not do so with the settings file (without a file: any),
  // in the order the system reports them.
  std::vector<Writer> others_may_change;
};

}  // namespace pwmigrate::os
