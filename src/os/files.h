// Files as the run reads them, on either system: the settings file opened
// for reading, what identifies a state of it, and where a link leads. The
// writing side is the durable replace (settings/durable_replace.h). Every
// call throws SystemError, naming the path, when the system refuses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "os/process.h"

namespace pwmigrate::os {

// What tells one state of a file from another without reading it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;  // inode or file index
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's finest unit
  bool operator==(const FileIdentity&) const = default;
};

// A file open for reading, closed when it goes out of scope.
class File {
 public:
  File(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  File(File&& other) noexcept;
  File& operator=(File&&) = delete;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  FileIdentity Identity() const;
  // Everything from the current position to the end.
  std::string ReadAll();

 private:
  std::intptr_t handle_;
  std::string path_;
};

// The file at path (following links) open for reading; nullopt when nothing
// is there. Throws when something is there that cannot be read as a regular
// file (no permission, a folder, a device, a pipe), and for a link that leads
// nowhere (Cause::kDanglingLink: a share that is not mounted must not read as
// "no users"). Another program that holds the file is waited out for a while.
std::optional<File> OpenForReading(const std::string& path);

// The identity of what is at path now (following links); nullopt when nothing
// is there.
std::optional<FileIdentity> IdentifyPath(const std::string& path);

// The file that a link at path leads to, or path itself when it is no link;
// absolute where the system's calls need that (Windows).
std::string ResolveLinks(const std::string& path);

// The folder that holds the file at path: the text before its last separator,
// or the root itself.
inline std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of(kPathSeparator);
  if (separator == std::string::npos) return ".";
  std::string folder = path.substr(0, separator);
  // A root stays a root: "/" rather than "", and a drive's root rather than "C:".
  if (folder.find_first_not_of(kPathSeparator) == std::string::npos) return {kPathSeparator};
  if (folder.ends_with(':')) folder += kPathSeparator;
  return folder;
}

// Where Windows file virtualization (UAC) keeps its own copy of the file at
// path for old programs, when such a copy exists that the running user can
// see; nullopt otherwise, and always on systems without it.
std::optional<std::string> VirtualStoreCopy(const std::string& path);

}  // namespace pwmigrate::os
