// One standard handle as the system gives it. The real ones are in
// os/standard_handles.h; tests bring their own.
#pragma once

#include <cstddef>
#include <string_view>

namespace pwmigrate::os {

class Channel {
 public:
  virtual ~Channel() = default;
  // Writes every byte as it is. Returns 0, or the system's error number.
  virtual int Write(std::string_view bytes) = 0;
  // Writes UTF-8 text in the characters the handle shows: a console's own
  // (Windows: its wide-character output; Linux: the locale's character set),
  // and where it is redirected the system's character set (Linux: the
  // locale's; Windows: the OEM code page, as the console's tools read it).
  // What that set lacks is written as a plain look-alike (ae for ä) or '?'.
  // Returns 0, or the system's error number.
  virtual int WriteText(std::string_view utf8) = 0;
  // Reads up to size bytes and sets got; got is 0 at the end of input (a
  // broken pipe counts as the end). Returns 0, or the system's error number.
  virtual int Read(char* buffer, std::size_t size, std::size_t& got) = 0;
  // True for a character device (a terminal, a console, NUL, /dev/null),
  // where each completed line is written out at its line end.
  virtual bool IsCharacterDevice() = 0;
  // True where someone watches the handle: a console (Windows:
  // GetConsoleMode succeeds on it) or a terminal (Linux).
  virtual bool IsConsole() = 0;
  // 0 when the handle can serve the dialogue in that direction: it is open,
  // is no folder, was opened for reading (input) or writing (output), and a
  // pipe to write to still has a reader; otherwise the system's error
  // number.
  enum class Direction { kInput, kOutput };
  virtual int UnusableError(Direction direction) = 0;
};

}  // namespace pwmigrate::os
