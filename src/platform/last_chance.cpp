/*
 * Turns an escaped exception into the report text and sends it to standard error. The exception is
 * rethrown here to learn its type, and its class, message and raise address are copied out before
 * formatting.
 */
#include "platform/last_chance.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "platform/exceptions.h"

namespace pwmigrate {
namespace {

std::string Demangled(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // A name that cannot be demangled is shown in its raw form. Freeing a null result is harmless.
  std::string result = status == 0 && name != nullptr ? name : type.name();
  std::free(name);
  return result;
}

}  // namespace

std::string FormatLastChanceReport(std::string_view class_name, std::string_view module,
                                   std::uintptr_t offset, std::string_view message) {
  // Two digits per byte and the terminator: 17 characters for a 64-bit offset. 0x1A2B prints as
  // 00001A2B.
  char address[2 * sizeof offset + 1];
  std::snprintf(address, sizeof address, "%08llX", static_cast<unsigned long long>(offset));
  std::string report = "Exception ";
  report += class_name;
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

int ReportEscapedException(std::exception_ptr error, TextWriter& out) {
  out.Flush();
  out.TakeError();
  // These defaults stand for a thrown object of unknown type: the report then has an empty
  // message, shown as ".", and offset 0.
  std::string class_name = "Exception";
  std::string message;
  const void* raised_at = nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    class_name = e.ClassName();
    message = e.what();
    raised_at = e.RaiseAddress();
  } catch (const std::exception& e) {
    class_name = Demangled(typeid(e));
    message = e.what();
  } catch (...) {
  }
  WriteReportToStandardError(FormatLastChanceReport(class_name, ExecutableFileName(),
                                                    OffsetInExecutable(raised_at), message));
  return 1;
}

}  // namespace pwmigrate
