#include "errors.h"

#include <utility>

#include "os/process.h"

namespace pwmigrate {

SystemError::SystemError(std::string operation, std::string path, int code)
    : Error(operation + " " + path + ": " + os::SystemErrorText(code) + " (" +
            std::to_string(code) + ")"),
      operation_(std::move(operation)),
      path_(std::move(path)),
      code_(code) {}

SettingsError::SettingsError(std::string message, std::string path)
    : Error(std::move(message)), path_(std::move(path)) {}

SettingsError::SettingsError(std::string message, std::string path, const SystemError& cause)
    : Error(std::move(message)),
      path_(std::move(path)),
      cause_(cause.what()),
      code_(cause.code()) {}

// Out of line, so that the return address is the statement that raised it.
[[gnu::noinline]] ConsoleError::ConsoleError(int code)
    : Error("E/A-Fehler " + std::to_string(code)),
      code_(code),
      raised_at_(__builtin_return_address(0)) {}

}  // namespace pwmigrate
