// A whole file read, into one string or against the bytes expected,
// whatever system reads its pieces.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <string_view>

#include "os/system_error.h"

namespace pwmigrate::os {

// Every byte that read_some(buffer, room) gives until it gives 0, in a
// buffer that doubles from 4 KiB; running out of memory on the way is
// kOutOfMemory at path, with the system's own number for it.
template <typename ReadSome>
std::string ReadToEnd(const std::string& path, int out_of_memory, ReadSome read_some) {
  std::string bytes(4096, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      try {
        bytes.resize(used * 2);
      } catch (const std::bad_alloc&) {
        throw SystemError("read", path, out_of_memory, Cause::kOutOfMemory);
      }
    }
    const std::size_t got = read_some(bytes.data() + used, bytes.size() - used);
    if (got == 0) break;
    used += got;
  }
  bytes.resize(used);
  return bytes;
}

// True where read_some(buffer, room) gives exactly `expected` until it
// gives 0; compared in pieces as they come, so no second copy of the file
// is made.
template <typename ReadSome>
bool ReadsExactly(std::string_view expected, ReadSome read_some) {
  char buffer[64 * 1024];
  for (;;) {
    const std::size_t got = read_some(buffer, sizeof buffer);
    if (got == 0) return expected.empty();
    const std::string_view piece(buffer, got);
    if (!expected.starts_with(piece)) return false;
    expected.remove_prefix(got);
  }
}

}  // namespace pwmigrate::os
