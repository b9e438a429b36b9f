/*
 * Asks getrusage for the process's largest resident set and scales it to bytes.
 */
#include <sys/resource.h>

#include "bench/peak_memory.h"

namespace pwmigrate::bench {

std::size_t PeakMemoryBytes() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

}  // namespace pwmigrate::bench
