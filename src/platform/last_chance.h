// The last-chance report of an exception that escaped the failure ending.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/text_file.h"

namespace pwmigrate {

// Writes out what standard output still buffers (ignoring its errors), then
// writes to standard error
//   "Exception <class> in Modul <file> bei <address>.\r\n<message>[.]\r\n\r\n"
// with the executable's file name and the raise address relative to the
// executable's load address in 8 or more upper-case hex digits; "." follows
// a message that does not end in one. Returns the exit code, 1.
int ReportEscapedException(std::exception_ptr error, TextWriter& out);

// The report's text, without any conversion.
std::string FormatLastChanceReport(std::string_view class_name, std::string_view module,
                                   std::uintptr_t offset, std::string_view message);

// Platform parts of the report.
std::string ExecutableFileName();
std::uintptr_t OffsetInExecutable(const void* address);  // 0 for nullptr
void WriteReportToStandardError(std::string_view report);

}  // namespace pwmigrate
