// What the benchmark asks of the operating system, written here apart from
// the tool's own code so that the floor it measures owes nothing to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pwmigrate::bench {

// Bytes at the high-water mark so far; 0 where the system does not tell.
std::size_t PeakMemoryBytes();

// The name of the file system that holds folder ("ext4", "tmpfs", "NTFS").
std::string FileSystemOf(const std::string& folder);

// The floor of one durable replace: write a new file beside path, flush it,
// rename it over path, flush the folder. No checks beyond the calls' own.
void MinimalReplace(const std::string& path, std::string_view bytes);

}  // namespace pwmigrate::bench
