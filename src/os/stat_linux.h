// What a file's status tells, for the Linux twins and the Linux replace.
#pragma once

#include <sys/stat.h>

#include "os/files.h"

namespace pwmigrate::os {

inline FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace pwmigrate::os
