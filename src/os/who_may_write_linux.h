// Who owns a file or a folder here, and who besides its owner may change it,
// as its mode and its access ACL say: what the copy's trust asks of a copy
// beside the settings file (copy_trust.h decides).
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "os/copy_access.h"

namespace pwmigrate::os {

struct Writers {
  uid_t owner = 0;
  std::vector<uid_t> users;   // named users of the ACL who may write
  std::vector<gid_t> groups;  // the owning group and named groups who may write
  bool everyone = false;
};

// From the file open at fd, whose status is info. Throws SystemError when
// its ACL cannot be read.
Writers WritersOf(int fd, const struct stat& info, const std::string& path);

// What the copy's trust asks (copy_trust.h) of a copy with these writers,
// against the settings file's, or the folder's owner where there is no
// file: whether the file's owner (the folder's) or root owns it, and who else
// may write it (everyone first, then named users, then groups) where they
// may not write the file.
CopyAccess AccessOfCopy(const Writers& copy, const Writers* file, uid_t folder_owner);

// True where accounts other than the folder's owner may rename or delete
// files in it: they may write it (its writers) and it is not sticky (its
// status).
bool OthersMayDeleteIn(const Writers& folder, const struct stat& info);

// The account and group names as the operator knows them, else the number.
std::string UserName(uid_t user);
std::string GroupName(gid_t group);

}  // namespace pwmigrate::os
