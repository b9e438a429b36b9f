// What tells one state of a file from another without reading it.
#pragma once

#include <cstdint>

namespace pwmigrate::os {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;  // inode or file index
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's finest unit
  bool operator==(const FileIdentity&) const = default;
};

}  // namespace pwmigrate::os
