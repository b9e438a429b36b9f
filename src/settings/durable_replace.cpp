#include "settings/durable_replace.h"

#include <cstdio>
#include <random>
#include <utility>

#include "errors.h"

namespace pwmigrate {
namespace {

// A new file beside the target under a fresh name, removed again unless it
// was moved over the target.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target) {
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      const unsigned long long tag = (static_cast<unsigned long long>(random()) << 32) | random();
      char suffix[40];
      std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", tag);
      if (std::optional<os::File> file = os::CreateExclusive(target + suffix)) {
        file_ = std::move(*file);
        return;
      }
      if (attempt == 100) throw SystemError("create", target + suffix, EEXIST);
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!moved_) os::RemoveFile(file_.path());
  }

  os::File& file() { return file_; }
  void MoveOver(const std::string& target, bool replacing) {
    os::MoveOver(file_.path(), target, replacing);
    moved_ = true;
  }

 private:
  os::File file_;
  bool moved_ = false;
};

}  // namespace

os::FileIdentity ReplaceDurably(const std::string& path, std::span<const std::string_view> pieces) {
  const std::string target = os::ResolveLinks(path);
  const std::optional<os::FileAttributes> original = os::AttributesForReplace(target);

  TemporaryFile temp(target);
  os::File& file = temp.file();
  if (original) file.GiveAttributes(*original);
  for (const std::string_view piece : pieces) file.WriteAll(piece);
  file.Flush();
  const os::FileIdentity identity = file.Identity();
  file.Close();
  temp.MoveOver(target, original.has_value());
  os::FlushFolderOf(target);
  return identity;
}

}  // namespace pwmigrate
