#include "last_chance_report.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "errors.h"
#include "exit_code.h"
#include "os/display_text.h"
#include "os/process.h"

namespace pwmigrate {
namespace {

std::string Demangled(const std::type_info& type) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? name.get() : type.name();
}

}  // namespace

std::string FormatLastChanceReport(std::string_view name, std::string_view module,
                                   std::uintptr_t offset, std::string_view message) {
  char address[2 * sizeof offset + 1];
  std::snprintf(address, sizeof address, "%08llX", static_cast<unsigned long long>(offset));
  std::string report = "Exception ";
  report += name;
  report += " in Modul ";
  report += module;
  report += " bei ";
  report += address;
  report += ".\r\n";
  report += message;
  if (!message.ends_with('.')) report += '.';
  report += "\r\n\r\n";
  return report;
}

int ReportEscapedException(std::exception_ptr error, Console& console,
                           os::Channel& standard_error) {
  console.FlushAtExit();
  std::string name = "Exception";
  std::string message;
  const void* raised_at = nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    name = e.ReportName();
    message = e.what();
    raised_at = e.RaisedAt();
  } catch (const std::exception& e) {
    name = Demangled(typeid(e));
    message = e.what();
  } catch (...) {
  }
  standard_error.WriteText(FormatLastChanceReport(
      name, os::ExecutableFileName(), os::OffsetInExecutable(raised_at), ValidUtf8(message)));
  return Code(ExitCode::kReportEscaped);
}

}  // namespace pwmigrate
