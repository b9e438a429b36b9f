// One standard handle of Windows as a channel, its console calls made
// through the seam (os/win32_calls.h), so that a test can stand in for a
// console that Wine's test runs do not have.
#pragma once

#include <windows.h>

#include "os/channel.h"
#include "os/win32_calls.h"

namespace pwmigrate::os {

class StandardHandleChannel final : public Channel {
 public:
  StandardHandleChannel(DWORD which, Win32Calls& calls) : which_(which), calls_(calls) {}

  int Write(std::string_view bytes) override;
  int WriteText(std::string_view utf8) override;
  int Read(char* buffer, std::size_t size, std::size_t& got) override;
  int UnusableError(Direction direction) override;
  bool IsCharacterDevice() override;
  bool IsConsole() override;
  // False for a console in a window station that nobody sees (a service's,
  // where a deployment agent running as SYSTEM starts its programs), which
  // is read forever; a pipe or a file ends by itself.
  bool CanBeAnswered();

 private:
  // nullptr for a process started without this handle.
  HANDLE Handle() const;

  DWORD which_;
  Win32Calls& calls_;
};

}  // namespace pwmigrate::os
