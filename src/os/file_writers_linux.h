// Who owns a file or a folder here, and who besides its owner may change it,
// as its mode and its access ACL say: what decides whether a copy beside the
// settings file can be the record of its migration.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "errors.h"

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

// Why a copy with these writers is no record of the settings file's
// migration: another owner than the file's (or root), or a writer the file
// does not have. Without a file, the folder's owner (or root) must own the
// copy, and nobody else may write it. nullopt: it can be trusted.
std::optional<CopyDoubt> DoubtOfCopy(const Writers& copy, const Writers* file, uid_t folder_owner);

// The account and group names as the operator knows them, else the number.
std::string UserName(uid_t user);
std::string GroupName(gid_t group);

}  // namespace pwmigrate::os
