// What the replace of either system shares: its temporary names.
#include <cstdio>
#include <random>

#include "os/process.h"
#include "settings/durable_replace.h"

namespace pwmigrate {
namespace {

constexpr std::string_view kPrefix = ".pwmigrate-";
constexpr std::string_view kSuffix = ".tmp";
// Must match the 16 in NewTemporaryPath's format, or IsTemporaryName no longer knows the names
// made there.
constexpr std::size_t kDigits = 16;

}  // namespace

bool IsTemporaryName(std::string_view name) {
  // The exact length, 11 + 16 + 4 = 31, comes first, so that the digits cut out below are all that
  // lies between prefix and suffix.
  if (name.size() != kPrefix.size() + kDigits + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return false;
  }
  const std::string_view digits = name.substr(kPrefix.size(), kDigits);
  // Lower case only, as %llx writes it.
  return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string NewTemporaryPath(const std::string& folder) {
  std::random_device random;
  const unsigned long long tag = (static_cast<unsigned long long>(random()) << 32) | random();
  // Holds the 31 characters and the NUL; a longer prefix or suffix needs more room.
  char name[40];
  std::snprintf(name, sizeof name, "%.*s%016llx%.*s", static_cast<int>(kPrefix.size()),
                kPrefix.data(), tag, static_cast<int>(kSuffix.size()), kSuffix.data());
  std::string path = folder;
  if (!path.ends_with(os::kPathSeparator)) path += os::kPathSeparator;
  return path + name;
}

}  // namespace pwmigrate
