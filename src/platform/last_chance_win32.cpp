/*
 * Supplies the Windows parts of the report: file name, offset and output in the console's code
 * page.
 */
#include <windows.h>

#include "platform/console.h"
#include "platform/last_chance.h"

namespace pwmigrate {

std::string ExecutableFileName() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "pwmigrate.exe";
    // A result equal to the buffer size means the path was cut short, so the buffer doubles from
    // MAX_PATH, 260 to 520, and the call is repeated.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Without a separator, npos + 1 wraps to 0 and the whole text is kept.
  return path.substr(path.find_last_of("\\/") + 1);
}

std::uintptr_t OffsetInExecutable(const void* address) {
  if (address == nullptr) return 0;
  return reinterpret_cast<std::uintptr_t>(address) -
         reinterpret_cast<std::uintptr_t>(::GetModuleHandleA(nullptr));
}

void WriteReportToStandardError(std::string_view report) {
  // The console shows the OEM code page.
  std::string oem(report);
  ::CharToOemBuffA(oem.c_str(), oem.data(), static_cast<DWORD>(oem.size()));
  StandardError().Write(oem);
}

}  // namespace pwmigrate
