/*
 * Answers the benchmark's questions through the Win32 API and supplies the durable replace for its
 * floor. The queries report failure as 0 or "unknown"; the replace throws.
 */
#include <windows.h>
// psapi.h needs windows.h first.
#include <psapi.h>

#include <stdexcept>

#include "bench/bench_system.h"

namespace pwmigrate::bench {

std::size_t PeakMemoryBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

std::string FileSystemOf(const std::string& folder) {
  char root[MAX_PATH] = {};
  char name[MAX_PATH] = {};
  if (!::GetVolumePathNameA(folder.c_str(), root, sizeof root) ||
      !::GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, name, sizeof name)) {
    return "unknown";
  }
  return name;
}

void MinimalReplace(const std::string& path, std::string_view bytes) {
  const std::string temp = path + ".new";
  const HANDLE file = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("create");
  DWORD written = 0;
  // The result is kept so that the handle is closed on failure too. It must be closed before the
  // move, because it was opened without sharing.
  const bool ok =
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      ::FlushFileBuffers(file);
  ::CloseHandle(file);
  if (!ok || !::MoveFileExA(temp.c_str(), path.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw std::runtime_error("replace");
  }
}

}  // namespace pwmigrate::bench
