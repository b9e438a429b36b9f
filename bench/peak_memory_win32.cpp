/*
 * Reads the peak working set from the process memory counters and returns 0 when that call fails.
 */
#include <windows.h>
// psapi.h needs windows.h first.
#include <psapi.h>

#include "bench/peak_memory.h"

namespace pwmigrate::bench {

std::size_t PeakMemoryBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

}  // namespace pwmigrate::bench
