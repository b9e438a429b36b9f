// The operating system's own words for its error numbers.
#pragma once

#include <string>

namespace pwmigrate {

// The system's description of error_code (errno here, GetLastError on
// Windows); never empty.
std::string SystemErrorText(int error_code);

}  // namespace pwmigrate
