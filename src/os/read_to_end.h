// A whole file read into one string, whatever system reads its pieces.
#pragma once

#include <cstddef>
#include <new>
#include <string>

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

}  // namespace pwmigrate::os
