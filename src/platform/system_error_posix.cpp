#include <cstring>

#include "platform/system_error.h"

namespace pwmigrate {

std::string SystemErrorText(int error_code) {
  char buffer[256] = {};
  // GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(error_code, buffer, sizeof buffer);
  return text != nullptr && *text != '\0' ? text : "unknown error";
}

}  // namespace pwmigrate
