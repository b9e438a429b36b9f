#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "tests/support/same_time_save.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate::testing_support {
namespace {

HANDLE OpenForTimes(const std::string& path) {
  return ::CreateFileW(
      std::filesystem::path(path).wstring().c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

void SaveKeepingModifiedTime(const std::string& path, const std::string& bytes) {
  FILETIME written{};
  const HANDLE before = OpenForTimes(path);
  if (before == INVALID_HANDLE_VALUE || !::GetFileTime(before, nullptr, nullptr, &written)) {
    throw std::runtime_error("GetFileTime " + path);
  }
  ::CloseHandle(before);
  WriteBytes(path, bytes);
  const HANDLE after = OpenForTimes(path);
  const bool set =
      after != INVALID_HANDLE_VALUE && ::SetFileTime(after, nullptr, nullptr, &written);
  if (after != INVALID_HANDLE_VALUE) ::CloseHandle(after);
  if (!set) throw std::runtime_error("SetFileTime " + path);
}

}  // namespace pwmigrate::testing_support
