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
#include <vector>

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
  // Every extended attribute that the running user may read, by name, the
  // POSIX ACL ("system.posix_acl_access") among them; none on Windows, where
  // the move itself keeps the security descriptor.
  std::vector<std::pair<std::string, std::string>> extended;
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
  // Gives a file made by CreateUnnamed the name path, in the same folder.
  // false when something is there already.
  bool GiveName(const std::string& path);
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
// only its owner may read it. nullopt when something is there already. When
// it throws, a file may have been made all the same (a lost reply on a network
// file system): the caller removes the name.
std::optional<File> CreateExclusive(const std::string& path);

// A new, empty file opened for writing in folder that has no name until
// GiveName, so that nothing of it is left when the process dies first (Linux's
// O_TMPFILE). nullopt where the system or the file system cannot make one.
std::optional<File> CreateUnnamed(const std::string& folder);

// Puts the closed file at from in the place of to, in one step that a
// crash cannot tear: to is the old file or the new one. replacing tells
// whether a file is at to.
void MoveOver(const std::string& from, const std::string& to, bool replacing);

// Makes the latest renames in folder durable, where the system needs that to
// be asked for.
void FlushFolder(const std::string& folder);

// Removes the file at path; for clean-up, so it never throws.
void RemoveFile(const std::string& path) noexcept;

// Holds back, while it lives, the interrupts that would end the process at
// once: Ctrl-C and the like (SIGINT, SIGTERM, SIGHUP, SIGQUIT here; Ctrl-C,
// Ctrl-Break and closing the console window on Windows). One that arrives
// meanwhile takes its usual effect when the object goes, so that the process
// never dies between creating a file and moving it into place.
class InterruptDeferral {
 public:
  InterruptDeferral();
  InterruptDeferral(const InterruptDeferral&) = delete;
  InterruptDeferral& operator=(const InterruptDeferral&) = delete;
  ~InterruptDeferral();

 private:
  unsigned held_ = 0;  // which of the interrupts this object holds back
};

// Locks folder against a second process that locks it too; the returned file
// holds the lock until it is closed, and the system drops it when the process
// dies (no stale lock survives). nullopt where the file system gives no such
// lock. Throws SystemError when another process holds it.
std::optional<File> LockFolder(const std::string& folder);

}  // namespace pwmigrate::os
