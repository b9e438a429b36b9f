/*
 * Answers the benchmark's questions with plain Linux system calls and supplies the durable replace
 * that serves as its floor. The two queries put a failure into their result, 0 or "unknown", while
 * the replace throws through Check at the first call that fails.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "bench/bench_system.h"

namespace pwmigrate::bench {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

std::size_t PeakMemoryBytes() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

std::string FileSystemOf(const std::string& folder) {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return "unknown";
  // f_type is the file system's magic number; one not listed comes back in hexadecimal.
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:
      return "ext2/3/4";
    case 0x01021994:
      return "tmpfs (no real flush)";
    case 0x58465342:
      return "xfs";
    case 0x9123683E:
      return "btrfs";
    case 0x794C7630:
      return "overlayfs";
    default: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "type 0x%lX", static_cast<unsigned long>(info.f_type));
      return hex;
    }
  }
}

void MinimalReplace(const std::string& path, std::string_view bytes) {
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(fd >= 0, "open");
  Check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
  // The bytes must reach the disk before the rename, or a crash could leave path naming a file
  // with missing content.
  Check(::fsync(fd) == 0, "fsync");
  Check(::close(fd) == 0, "close");
  Check(::rename(temp.c_str(), path.c_str()) == 0, "rename");
  const std::string folder = path.substr(0, path.find_last_of('/'));
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Check(dir >= 0, "open folder");
  // The rename is a change to the folder, so it is durable only once the folder is flushed too.
  Check(::fsync(dir) == 0, "fsync folder");
  ::close(dir);
}

}  // namespace pwmigrate::bench
