// Files as the operating system gives them: an open file that reads, writes
// and flushes whole, and the few calls that the durable replace
// (settings/durable_replace.h) is built from. Nothing here retries or cleans
// up on behalf of its caller, beyond closing its own handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pwmigrate::os {

// What tells one state of a file from another without reading it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;  // inode or file index
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's finest unit
  bool operator==(const FileIdentity&) const = default;
};

// What a replace keeps of the file it replaces.
struct FileAttributes {
  std::uint32_t mode = 0;  // permission bits here; attribute flags on Windows
  std::uint64_t owner = 0;
  std::uint64_t group = 0;
};

// An open file, closed when it goes out of scope. Every call throws
// SystemError (naming the file's path) when the system refuses it.
class File {
 public:
  File() = default;
  File(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  const std::string& path() const { return path_; }
  FileIdentity Identity() const;
  // Everything from the current position to the end.
  std::string ReadAll();
  void WriteAll(std::string_view bytes);
  // Makes what was written durable on the disk.
  void Flush();
  // Gives the file the attributes of the file it is to replace. Throws
  // when it cannot have all of them (never a weaker copy).
  void GiveAttributes(const FileAttributes& attributes);
  // Closes now, so that a late write error is seen.
  void Close();

 private:
  std::intptr_t handle_ = -1;
  std::string path_;
};

// The file at path (following links) open for reading; nullopt when nothing
// is there. Throws SystemError when something is there that cannot be read
// as a regular file: no permission, a folder, a device, a pipe.
std::optional<File> OpenForReading(const std::string& path);

// The identity of what is at path now (following links); nullopt when nothing
// is there.
std::optional<FileIdentity> IdentifyPath(const std::string& path);

// The file that a link at path names, or path itself; made absolute where the
// replace calls need that.
std::string ResolveLinks(const std::string& path);

// The attributes of the file at path, which is no link; nullopt when nothing
// is there. Throws SystemError, before anything changes, for a file the
// replace must not touch: no regular file, no write permission bit at all
// (read-only, which binds an administrator too), or one the running user may
// not write.
std::optional<FileAttributes> AttributesForReplace(const std::string& path);

// A new, empty file opened for writing at path, which must not exist yet;
// only its owner may read it. nullopt when something is there already.
std::optional<File> CreateExclusive(const std::string& path);

// Puts the closed file at from in the place of to, in one step that a
// crash cannot tear: to is the old file or the new one. replacing tells
// whether a file is at to.
void MoveOver(const std::string& from, const std::string& to, bool replacing);

// Makes the latest renames in the folder that holds path durable, where the
// system needs that to be asked for.
void FlushFolderOf(const std::string& path);

// Removes the file at path; for clean-up, so it never throws.
void RemoveFile(const std::string& path) noexcept;

}  // namespace pwmigrate::os
