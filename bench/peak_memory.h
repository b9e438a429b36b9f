// The process's peak resident memory, for the benchmark's report.
#pragma once

#include <cstddef>

namespace pwmigrate::bench {

// Bytes at the high-water mark so far; 0 where the system does not tell.
std::size_t PeakMemoryBytes();

}  // namespace pwmigrate::bench
