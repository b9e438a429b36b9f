#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "errors.h"
#include "os/process.h"

namespace pwmigrate::os {

const char kPathSeparator = '/';

std::string CurrentDirectory() {
  for (std::vector<char> buffer(256);; buffer.resize(buffer.size() * 2)) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE && errno != EINTR) throw SystemError("getcwd", ".", errno);
  }
}

std::string SystemErrorText(int code) {
  std::string text = std::system_category().message(code);
  return text.empty() ? "unknown error" : text;
}

std::string ExecutableFileName() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return "pwmigrate";
  const std::string full(path, static_cast<std::size_t>(length));
  return full.substr(full.find_last_of('/') + 1);
}

std::uintptr_t OffsetInExecutable(const void* address) {
  if (address == nullptr) return 0;
  std::uintptr_t load_address = 0;
  // The first object the loader reports is the executable itself.
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
        return 1;
      },
      &load_address);
  return reinterpret_cast<std::uintptr_t>(address) - load_address;
}

}  // namespace pwmigrate::os
