#include "os/who_may_write_linux.h"

#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "os/syscall_linux.h"

namespace pwmigrate::os {
namespace {

// The POSIX ACL's form in its extended attribute (Linux's
// posix_acl_xattr.h): a version, then entries of tag, permissions and id.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint16_t kUser = 0x02, kGroupObject = 0x04, kGroup = 0x08, kMask = 0x10,
                        kOther = 0x20;
constexpr std::uint16_t kWrite = 0x02;

std::uint32_t Little(const std::string& bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// The access ACL's bytes; empty where the file has none.
std::string AccessAcl(int fd, const std::string& path) {
  for (;;) {
    const ssize_t size =
        RetryInterrupted([&] { return ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0); });
    if (size < 0) {
      if (errno == ENODATA || errno == ENOTSUP) return {};
      ThrowErrno("getxattr system.posix_acl_access", path, Access::kRead);
    }
    std::string acl(static_cast<std::size_t>(size), '\0');
    const ssize_t got = RetryInterrupted(
        [&] { return ::fgetxattr(fd, "system.posix_acl_access", acl.data(), acl.size()); });
    if (got >= 0) {
      acl.resize(static_cast<std::size_t>(got));
      return acl;
    }
    if (errno != ERANGE) ThrowErrno("getxattr system.posix_acl_access", path, Access::kRead);
  }
}

template <typename T>
bool Holds(const std::vector<T>& list, T value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The groups the user belongs to, as the system lists them; none where the
// user is unknown.
std::vector<gid_t> GroupsOf(uid_t user) {
  passwd entry{}, *found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(user, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return {};
  int count = 16;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  while (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
  }
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

// True where the user may write the file by any of its writers: its owner,
// a named user, everyone, or a group the user is in.
bool MayWrite(const Writers& file, uid_t user) {
  if (file.everyone || user == file.owner || Holds(file.users, user)) return true;
  for (const gid_t group : GroupsOf(user)) {
    if (Holds(file.groups, group)) return true;
  }
  return false;
}

}  // namespace

Writers WritersOf(int fd, const struct stat& info, const std::string& path) {
  Writers writers;
  writers.owner = info.st_uid;
  const std::string acl = AccessAcl(fd, path);
  if (acl.size() < 4 || Little(acl, 0, 4) != kAclVersion) {
    if (info.st_mode & S_IWGRP) writers.groups.push_back(info.st_gid);
    writers.everyone = (info.st_mode & S_IWOTH) != 0;
    return writers;
  }
  // The mask limits the named entries and the owning group.
  std::uint16_t mask = 0x7;
  for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
    if (Little(acl, at, 2) == kMask) mask = static_cast<std::uint16_t>(Little(acl, at + 2, 2));
  }
  for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
    const auto tag = static_cast<std::uint16_t>(Little(acl, at, 2));
    const auto permissions = static_cast<std::uint16_t>(Little(acl, at + 2, 2));
    const std::uint32_t id = Little(acl, at + 4, 4);
    const bool masked_write = (permissions & mask & kWrite) != 0;
    if (tag == kUser && masked_write) writers.users.push_back(id);
    if (tag == kGroupObject && masked_write) writers.groups.push_back(info.st_gid);
    if (tag == kGroup && masked_write) writers.groups.push_back(id);
    if (tag == kOther) writers.everyone = (permissions & kWrite) != 0;
  }
  return writers;
}

CopyAccess AccessOfCopy(const Writers& copy, const Writers* file, uid_t folder_owner) {
  const uid_t owner = file != nullptr ? file->owner : folder_owner;
  CopyAccess access{UserName(copy.owner),
                    UserName(owner),
                    file == nullptr,
                    copy.owner == owner || copy.owner == 0,
                    {}};
  using Account = CopyAccess::Account;
  // Everyone first: a copy anyone may write is not only its group's.
  if (copy.everyone && !(file != nullptr && file->everyone)) {
    access.others_may_change.push_back({Account::kEveryone, {}});
  }
  for (const uid_t user : copy.users) {
    if (user == copy.owner) continue;
    if (file != nullptr && MayWrite(*file, user)) continue;
    access.others_may_change.push_back({Account::kUser, UserName(user)});
  }
  for (const gid_t group : copy.groups) {
    if (file != nullptr && (file->everyone || Holds(file->groups, group))) continue;
    access.others_may_change.push_back({Account::kGroup, GroupName(group)});
  }
  return access;
}

bool OthersMayDeleteIn(const Writers& folder, const struct stat& info) {
  if (info.st_mode & S_ISVTX) return false;
  for (const uid_t user : folder.users) {
    if (user != folder.owner) return true;
  }
  return !folder.groups.empty() || folder.everyone;
}

std::string UserName(uid_t user) {
  passwd entry{}, *found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(user);
}

std::string GroupName(gid_t group) {
  struct group entry {
  }, *found = nullptr;
  char buffer[4096];
  if (::getgrgid_r(group, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(group);
}

}  // namespace pwmigrate::os
