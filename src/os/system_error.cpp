#include "os/system_error.h"

#include <utility>

namespace pwmigrate {

// The messages are for developers (a debugger, a test's output): the
// operator reads the cause line, which failure_cause.cpp words.
SystemError::SystemError(std::string operation, std::string path, int code, Cause cause,
                         std::string subject)
    : Error(operation + " " + path + " (" + std::to_string(code) + ")"),
      operation_(std::move(operation)),
      path_(std::move(path)),
      code_(code),
      cause_(cause),
      subject_(std::move(subject)) {}

}  // namespace pwmigrate
