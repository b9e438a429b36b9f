// One standard handle as raw bytes. The real ones are in os/standard_handles.h;
// tests bring their own.
#pragma once

#include <cstddef>
#include <string_view>

namespace pwmigrate {

class Channel {
 public:
  virtual ~Channel() = default;
  // Writes every byte. Returns 0, or the system's error number.
  virtual int Write(std::string_view bytes) = 0;
  // Reads up to size bytes and sets got; got is 0 at the end of input (a
  // broken pipe counts as the end). Returns 0, or the system's error number.
  virtual int Read(char* buffer, std::size_t size, std::size_t& got) = 0;
  // True for a character device (terminal, /dev/null), where each completed
  // line is written out at its line end.
  virtual bool IsCharacterDevice() = 0;
  // 0 when the handle can serve the dialogue: it exists and is open, is no
  // folder, and a pipe to write to still has a reader; otherwise the
  // system's error number.
  virtual int Usable() = 0;
};

}  // namespace pwmigrate
