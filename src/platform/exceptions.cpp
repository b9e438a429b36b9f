#include "platform/exceptions.h"

#include "platform/system_error.h"

// The constructors stay out of line so that their return address is the
// statement that raised the exception.

namespace pwmigrate {

[[gnu::noinline]] EIniFileException::EIniFileException(std::string message)
    : Exception(std::move(message), __builtin_return_address(0)) {}

[[gnu::noinline]] EInOutError::EInOutError(int error_code)
    : Exception("E/A-Fehler " + std::to_string(error_code), __builtin_return_address(0)),
      error_code_(error_code) {}

[[gnu::noinline]] EOSError::EOSError(int error_code, const std::string& what_failed)
    : Exception(what_failed + ": Systemfehler " + std::to_string(error_code) + ": " +
                    SystemErrorText(error_code),
                __builtin_return_address(0)),
      error_code_(error_code) {}

}  // namespace pwmigrate
