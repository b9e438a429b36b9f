#include "errors.h"

#include <utility>

#include "os/process.h"

namespace pwmigrate {

SystemError::SystemError(std::string operation, std::string path, int code)
    : SystemError(operation, path, code, os::CauseOf(code)) {}

SystemError::SystemError(std::string operation, std::string path, int code, Cause cause)
    : Error(operation + " " + path + ": " + os::SystemErrorText(code) + " (" +
            std::to_string(code) + ")"),
      operation_(std::move(operation)),
      path_(std::move(path)),
      code_(code),
      cause_(cause) {}

SettingsError::SettingsError(std::string message, std::string path, Cause cause,
                             std::string subject)
    : Error(std::move(message)),
      path_(std::move(path)),
      cause_(cause),
      subject_(std::move(subject)) {}

SettingsError::SettingsError(std::string message, std::string path, const SystemError& system)
    : Error(std::move(message)), path_(std::move(path)), cause_(system.cause()), system_(system) {}

// Out of line, so that the return address is the statement that raised it.
[[gnu::noinline]] ConsoleError::ConsoleError(int code)
    : Error("E/A-Fehler " + std::to_string(code)),
      code_(code),
      raised_at_(__builtin_return_address(0)) {}

}  // namespace pwmigrate
