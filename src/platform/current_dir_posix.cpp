/*
 * Asks getcwd with a buffer that doubles from 256 bytes while the path does not fit, and throws on
 * another error.
 */
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/current_dir.h"
#include "platform/exceptions.h"

namespace pwmigrate {

const char kPathSeparator = '/';

std::string CurrentDirectory() {
  for (std::vector<char> buffer(256);; buffer.resize(buffer.size() * 2)) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE) throw EOSError(errno, "getcwd");
  }
}

}  // namespace pwmigrate
