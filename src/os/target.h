// The settings file as the run reaches it: resolved once, when the run
// begins, into the file a link at its name leads to and that file's folder,
// held open where the system allows (a descriptor here; on Windows a handle
// that keeps the folder from being renamed or removed), with the run's lock
// on that folder. The current folder is reached as the folder itself, not
// by its path: here through a descriptor of it, and on Windows it cannot be
// renamed or removed while it is the process's current folder or the one
// EnterFolder holds (os/process.h). Every later
// step goes through it: the reads, the checks, each write, the copy beside
// the file, the removal of leftovers. No step follows the path anew.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/copy_access.h"
#include "os/durable_replace.h"
#include "os/file_identity.h"
#include "os/system_error.h"

namespace pwmigrate::os {

class Patience;

// A file's bytes as read, with the identity of what was read.
struct FileContent {
  std::string bytes;
  FileIdentity identity;
};

// A copy beside the settings file, as read, and who may change it.
struct CopyContent {
  FileContent content;
  CopyAccess access;
};

// What a write in the target's folder makes: the file itself replaced, its
// own security kept; or a file at a new name, which gets the security of
// the model (a file in the folder) and is never written over a file there.
enum class WriteKind { kReplace, kNewName };

struct WriteSpec {
  static WriteSpec Replacing(const std::string& name) { return {WriteKind::kReplace, name, name}; }
  static WriteSpec NewName(const std::string& name, const std::string& model) {
    return {WriteKind::kNewName, name, model};
  }
  WriteKind kind;
  std::string name;
  std::string model;
};

// The longest name that a folder's file system takes, in the unit it counts
// names in (bytes here, UTF-16 code units on Windows); 0 where it does not
// tell.
struct NameLimit {
  enum class Unit { kBytes, kUtf16 };
  std::size_t longest = 0;
  Unit unit = Unit::kBytes;
};

// The room on a folder's file system for the running user (root here may
// use what is reserved for it; on Windows the user's quota counts): what a
// file takes is counted in whole blocks (clusters) of this size.
struct Room {
  std::uint64_t block = 0;
  std::uint64_t free_bytes = 0;
  std::optional<std::uint64_t> free_files;  // nullopt where none are counted
};

// The current folder, as the first argument of a Target.
struct CurrentFolder {};

class Target {
 public:
  // Resolves the file `name` in the current folder (reached as the folder
  // itself; current_path is its path, for what the run shows), or the file
  // at path, and takes the lock on the folder that holds the file really
  // written. Throws SystemError when another run holds that lock
  // (Cause::kSecondRun, kLockUnavailable), when a link at the name leads
  // nowhere (kDanglingLink) or is another user's link to a file that user
  // does not own (kUntrustedLink), when the folder of an existing file cannot
  // be held (kCannotRead), or when the file changed while it was resolved
  // (kChangedDuringRun). A missing file is no error: the lock is taken where
  // that changes nothing (here; on Windows it would make a file). A lock
  // file that may be the last run's is waited out with patience (Windows).
  Target(CurrentFolder, const std::string& current_path, const std::string& name,
         Patience& patience);
  explicit Target(const std::string& path);
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  ~Target();

  // The path as given, and the file really written (after a link) and its
  // name in its folder.
  const std::string& path() const;
  const std::string& file() const;
  const std::string& name() const;
  const std::string& folder() const;  // the file's
  // The path of the file `name` in that folder, for what the run shows.
  std::string PathOf(const std::string& name) const;

  // The file's bytes, from one opening of it; nullopt when there is no file.
  // Throws SystemError when something is there that cannot be read as a
  // regular file (no permission, a folder, a device: kNotAFile), or when it is
  // no longer the file resolved (kChangedDuringRun). Remembers the identity of
  // what it read, which the next write of it expects.
  std::optional<FileContent> Read(Patience& patience);
  // The same, but not remembered: what stands in the file now, which no
  // write takes for its own.
  std::optional<FileContent> ReadAsItStands(Patience& patience);
  // The copy `name` beside the file (a name the folder can hold): nullopt
  // when there is none. It must be a regular file reached by no link (else
  // kNotAFile) and of one name (else kHardLinks). Read from the very opening
  // whose owner and writers it reports, against the settings file's or,
  // without a settings file, the folder's (copy_trust.h judges them).
  std::optional<CopyContent> ReadCopy(const std::string& name, Patience& patience);
  // True where accounts other than the folder's owner may rename or delete
  // files in it (here: it is writable by them and not sticky), so that no
  // copy there can be trusted to stay.
  bool OthersMayReplaceFiles();

  // The names of the regular files in the folder (no link, no folder), as
  // the system lists them; none where it cannot be listed.
  std::vector<std::string> FileNames();

  // Where the system shows old programs another copy of the file than the
  // one at its name (on Windows UAC's VirtualStore, where a copy there can
  // be seen); nullopt where there is none (always here).
  std::optional<std::string> VirtualStoreCopy();

  // The room on the folder's file system; nullopt where it does not tell.
  std::optional<Room> FreeRoom();
  // The longest name that the folder's file system takes.
  NameLimit LongestName();
  // The largest file the process may write (Linux: ulimit -f); nullopt for
  // no limit.
  std::optional<std::uint64_t> FileSizeLimit() const;

  // Throws what the write would refuse before it changes anything
  // (durable_replace.h, item 2), trying whatever the write needs of the
  // folder and of the security on a trial file that nothing keeps: one
  // without a name on Linux (none where the file system cannot make one),
  // one deleted on close on Windows. Changes nothing.
  void CheckWritable(const WriteSpec& spec, Patience& patience);

  // Writes the pieces by the contract of durable_replace.h. The model must
  // have been read or written by this object, and must still be what it was
  // then (else kChangedDuringRun); afterwards the name's identity is the new
  // file's.
  WriteOutcome Write(const WriteSpec& spec, std::span<const std::string_view> pieces,
                     Patience& patience);

  // Removes the file `name` in the folder where it is still what this object
  // last wrote there (else leaves it, false). Throws SystemError where the
  // system refuses.
  bool RemoveWritten(const std::string& name);

  // Removes every regular file in the folder whose name is exactly a
  // temporary name of a write: what a kill or a power cut may leave. Only
  // while the lock is held, so that no write of another run is under way;
  // what cannot be removed stays. A file under a new file's own name
  // (OwnTemporaryName) that is not that file took its place in an exchange
  // of names: it stays, and its path is returned.
  std::vector<std::string> RemoveLeftovers() noexcept;

 private:
  // The contract table drives a write's steps directly, and makes targets
  // whose calls a test answers.
  friend struct TargetSteps;  // tests/support/target_steps.h

  struct SystemState;  // each system's (os/target_*.cpp)
  struct LastStates;   // what was last read or written at each name (os/target.cpp)

  // Where the file is: the path as given, and the file really written
  // (after a link), its folder and its name there.
  struct Paths {
    std::string path;
    std::string file;
    std::string folder;
    std::string name;
  };

  // The file at path, with a system's state that a test made.
  Target(const std::string& path, std::unique_ptr<SystemState> state, Patience* patience = nullptr);
  // Each system's: resolves the name given, once, and locks.
  void Resolve(Patience& patience);
  // Each system's: the steps of one write in the folder.
  std::unique_ptr<ReplaceSteps> Steps(const WriteSpec& spec);
  // What a write of `name` expects: what was last read or written there.
  const FileState* LastStateOf(const std::string& name) const;
  void Remember(const std::string& name, FileState state);
  // Each system's reading of the file `name`; as_resolved: it must be the
  // very file resolved.
  std::optional<FileContent> ReadName(const std::string& name, bool as_resolved,
                                      Patience& patience);
  std::optional<CopyContent> ReadCopyName(const std::string& name, Patience& patience);
  // Each system's removal of the file `name` where it is in the state
  // expected.
  bool RemoveName(const std::string& name, const FileIdentity& expected);

  Paths paths_;
  std::unique_ptr<SystemState> state_;
  std::unique_ptr<LastStates> last_states_;
};

}  // namespace pwmigrate::os
