/*
 * Appends a dot, two joined random draws as 16 hex digits, and ".tmp" to the whole target path.
 */
#include "platform/temp_name.h"

#include <cstdio>
#include <random>

namespace pwmigrate {

std::string TempNameBeside(const std::string& target) {
  static std::random_device random;
  const unsigned long long tag = (static_cast<unsigned long long>(random()) << 32) | random();
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", tag);
  return target + suffix;
}

}  // namespace pwmigrate
