// A fresh folder for one test, removed with everything in it afterwards, and
// the small file helpers the tests share.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pwmigrate::testing_support {

class TempDir {
 public:
  // In the temporary folder, or in within.
  TempDir();
  explicit TempDir(const std::filesystem::path& within);
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path path_;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

}  // namespace pwmigrate::testing_support
