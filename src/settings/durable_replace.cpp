#include "settings/durable_replace.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <type_traits>
#include <utility>

#include "errors.h"
#include "os/process.h"

namespace pwmigrate {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of(os::kPathSeparator);
  if (separator == std::string::npos) return ".";
  return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

// The name of the temporary file in the target's folder, short whatever the
// target's name, hidden on Linux by its dot. Removed again unless the file
// was moved over the target; registered before each attempt to make it, as a
// failed attempt may have made it all the same.
class TemporaryName {
 public:
  explicit TemporaryName(std::string folder) : folder_(std::move(folder)) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    if (!path_.empty()) os::RemoveFile(path_);
  }

  // A new file under a fresh name.
  os::File Create() {
    return Claim([](const std::string& path) { return os::CreateExclusive(path); });
  }

  // Gives the unnamed file a fresh name.
  void Give(os::File& file) {
    Claim([&](const std::string& path) {
      return file.GiveName(path) ? std::optional<bool>(true) : std::nullopt;
    });
  }

  void MoveOver(const std::string& target, bool replacing) {
    os::MoveOver(path_, target, replacing);
    path_.clear();
  }

 private:
  // Calls make(name) with fresh names until one was not taken yet.
  template <typename Make>
  typename std::invoke_result_t<Make, const std::string&>::value_type Claim(Make make) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const unsigned long long tag = (static_cast<unsigned long long>(random()) << 32) | random();
      char name[40];
      std::snprintf(name, sizeof name, ".pwmigrate-%016llx.tmp", tag);
      path_ = folder_ + os::kPathSeparator + name;
      if (auto made = make(path_)) return std::move(*made);
      path_.clear();  // someone else's
    }
    throw SystemError("create", folder_ + os::kPathSeparator + ".pwmigrate-*.tmp", EEXIST);
  }

  std::string folder_;
  std::string path_;  // to remove; empty for none
};

os::FileIdentity Fill(os::File& file, const std::optional<os::FileAttributes>& original,
                      std::span<const std::string_view> pieces) {
  if (original) file.GiveAttributes(*original);
  for (const std::string_view piece : pieces) file.WriteAll(piece);
  file.Flush();
  return file.Identity();
}

}  // namespace

os::FileIdentity ReplaceDurably(const std::string& path, std::span<const std::string_view> pieces) {
  const std::string target = os::ResolveLinks(path);
  const std::optional<os::FileAttributes> original = os::AttributesForReplace(target);
  const std::string folder = FolderOf(target);
  os::FileIdentity identity;
  if (std::optional<os::File> unnamed = os::CreateUnnamed(folder)) {
    // Nothing of it has a name until the two calls that put it in place, so
    // a crash before them leaves no copy behind.
    identity = Fill(*unnamed, original, pieces);
    const os::InterruptDeferral deferral;
    TemporaryName name(folder);
    name.Give(*unnamed);
    name.MoveOver(target, original.has_value());
    unnamed->Close();
  } else {
    const os::InterruptDeferral deferral;
    TemporaryName name(folder);
    os::File file = name.Create();
    identity = Fill(file, original, pieces);
    file.Close();
    name.MoveOver(target, original.has_value());
  }
  os::FlushFolder(folder);
  return identity;
}

}  // namespace pwmigrate
