// What tells one state of a file from another without reading it.
#pragma once

#include <cstdint>

namespace pwmigrate::os {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;       // inode or file index, or the low half of a 128-bit one
  std::uint64_t file_high = 0;  // the high half of a 128-bit file identifier (ReFS)
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's finest unit
  bool operator==(const FileIdentity&) const = default;
  // The same file, whatever its state.
  bool SameFileAs(const FileIdentity& other) const {
    return device == other.device && file == other.file && file_high == other.file_high;
  }
};

}  // namespace pwmigrate::os
