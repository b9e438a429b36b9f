#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>

#include "tests/support/same_time_save.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate::testing_support {

void SaveKeepingModifiedTime(const std::string& path, const std::string& bytes) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) throw std::runtime_error("stat " + path);
  WriteBytes(path, bytes);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("utimensat " + path);
  }
}

}  // namespace pwmigrate::testing_support
