// The settings file as the run reaches it: resolved once, when the run
// begins, into the file a link at its name leads to and that file's folder,
// held open where the system allows (a descriptor here; on Windows a handle
// that keeps the folder from being renamed or removed), with the run's lock
// on that folder. Every later step goes through it: the reads, the checks,
// each write, the record beside the file, the removal of leftovers. No step
// follows the path anew.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/durable_replace.h"
#include "os/file_identity.h"

namespace pwmigrate::os {

class Patience;

// A file's bytes as read, with the identity of what was read.
struct FileContent {
  std::string bytes;
  FileIdentity identity;
};

// One write in the target's folder: the file whose security the new file
// gets (model), the name it gets, and whether a file at that name is replaced
// or the write is refused when one is there. Both are names in the folder.
struct WriteSpec {
  std::string model;
  std::string name;
  bool replace = true;
};

class Target {
 public:
  // Resolves the file at path (a name in a folder) and takes the lock on the
  // folder that holds the file really written. Throws SystemError when
  // another run holds that lock (Cause::kSecondRun, kLockUnavailable), when a
  // link at path leads nowhere (kDanglingLink) or is another user's link to a
  // file that user does not own (kUntrustedLink), when the folder of an
  // existing file cannot be held (kCannotRead), or when the path changed
  // while it was resolved (kChangedDuringRun). A missing file is no error:
  // nothing will be written then, and the lock is taken only where that
  // changes nothing (Linux; on Windows it would make a file).
  explicit Target(const std::string& path);
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  ~Target();

  // The path as it was given; the file really written (after a link), its
  // folder and its name there.
  const std::string& path() const;
  const std::string& file() const;
  const std::string& folder() const;
  const std::string& name() const;
  // The path of the file `name` in the folder, for what the run shows.
  std::string PathOf(const std::string& name) const;
  // True when the file system gave the lock (some network shares give none).
  bool locked() const;

  // The file's bytes, from one opening of it; nullopt when there is no file.
  // Throws SystemError when something is there that cannot be read as a
  // regular file (no permission, a folder, a device: kNotAFile), or when it is
  // no longer the file resolved (kChangedDuringRun). Remembers the identity of
  // what it read, which the next write of it expects.
  std::optional<FileContent> Read(Patience& patience);
  // The same for the file `name` beside it (the run's record), which must
  // moreover be a regular file reached by no link (else kNotAFile) and of
  // one name (else kHardLinks): a file that lives only in this folder.
  std::optional<FileContent> ReadBeside(const std::string& name, Patience& patience);

  // Throws what the write would refuse before it changes anything
  // (durable_replace.h, item 2), trying on a new file that never gets a name
  // whatever the write needs of the folder and of the security. Changes
  // nothing.
  void CheckWritable(const WriteSpec& spec, Patience& patience);

  // Writes the pieces by the contract of durable_replace.h. The model must
  // have been read or written by this object, and must still be what it was
  // then (else kChangedDuringRun); afterwards the name's identity is the new
  // file's.
  WriteOutcome Write(const WriteSpec& spec, std::span<const std::string_view> pieces,
                     Patience& patience);

  // The steps of such a write on this system: the seam where a test fails
  // any of them.
  std::unique_ptr<ReplaceSteps> Steps(const WriteSpec& spec);
  // The identity a write of `name` expects: what was last read or written.
  std::optional<FileIdentity> Known(const std::string& name) const;

  // Removes every regular file in the folder whose name is exactly a
  // temporary name of a write: what a kill or a power cut may leave. Only
  // while the lock is held, so that no write of another run is under way;
  // what cannot be removed stays.
  void RemoveLeftovers() noexcept;

  // Each system's own (os/target_*.h).
  struct State;

  // Where the file is: the path as given, and the file really written (after
  // a link), its folder and its name there.
  struct Place {
    // The path as given, until a link is resolved.
    static Place Of(const std::string& path);
    std::string path;
    std::string file;
    std::string folder;
    std::string name;
  };

 private:
  // Each system's reading of the file `name`; beside: of a file other than
  // the settings file.
  std::optional<FileContent> ReadName(const std::string& name, bool beside, Patience& patience);

  Place place_;
  std::unique_ptr<State> state_;
  std::map<std::string, FileIdentity> known_;
};

}  // namespace pwmigrate::os
