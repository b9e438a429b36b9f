// The last-chance report of an exception that escaped the failure ending.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "console/console.h"
#include "os/channel.h"

namespace pwmigrate {

// Writes out what the console still buffers (ignoring its errors), then
// writes to standard error, in the characters it shows (the OEM code page on
// Windows where it is redirected),
//   "Exception <name> in Modul <file> bei <address>.\r\n<message>[.]\r\n\r\n"
// with the error's report name (a standard exception's demangled type), the
// executable's file name and the raise address relative to the executable's
// load address. Returns its exit code (ExitCode::kReportEscaped).
int ReportEscapedException(std::exception_ptr error, Console& console, os::Channel& standard_error);

// The report's text: the address in 8 or more upper-case hex digits, and a
// "." after a message that does not end in one.
std::string FormatLastChanceReport(std::string_view name, std::string_view module,
                                   std::uintptr_t offset, std::string_view message);

}  // namespace pwmigrate
