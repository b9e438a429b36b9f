// The settings file on disk: read whole, told apart from a changed copy, and
// replaced durably and atomically.
//
// The replace protocol: the new content goes to a temporary file created
// exclusively in the target's own folder; it is flushed to disk and given the
// target's permission bits and owner; it is renamed over the target; then the
// folder itself is flushed, so that the rename survives a crash. A crash at any
// moment leaves the old file or the new one, never a torn or empty one. On
// every failure the temporary file is removed and the target is unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pwmigrate {

// What tells one state of a file from another without reading it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;  // inode or file index
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's finest unit
  bool operator==(const FileIdentity&) const = default;
};

struct FileSnapshot {
  FileIdentity identity;
  std::string bytes;
};

// The identity of what is at path now (following links); nullopt when nothing
// is there. Throws EOSError when the system cannot tell.
std::optional<FileIdentity> IdentifyFile(const std::string& path);

// The whole content of the file at path (following links); nullopt when
// nothing is there. Throws EOSError when something is there that cannot be
// read as a regular file: no permission, a folder, a device, an I/O error.
std::optional<FileSnapshot> ReadFileSnapshot(const std::string& path);

// Replaces the content of the file at path with bytes (or makes the file),
// by the protocol above. A link at path stays a link; the file it names is
// replaced. Refuses, before anything changes, a file that the running user may
// not write or that has no write permission bit at all (read-only, which holds
// for an administrator too). Throws EOSError; returns the new file's identity.
FileIdentity ReplaceFileDurably(const std::string& path, std::string_view bytes);

}  // namespace pwmigrate
