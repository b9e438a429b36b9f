/*
 * Turns a Windows error number into the system's own message text, or "unknown error" when the
 * system gives none.
 */
#include <windows.h>

#include "platform/system_error.h"

namespace pwmigrate {

std::string SystemErrorText(int error_code) {
  char buffer[512] = {};
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error_code), 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  // The system's messages usually end in CR LF, which would break a line they are put into.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text.empty() ? "unknown error" : text;
}

}  // namespace pwmigrate
