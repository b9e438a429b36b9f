// Writing a file's whole content so that no crash, interrupt, scanner or
// failing call can tear it, lose it, or leave its content readable by more
// people than before: one contract and one skeleton, over a small set of
// steps that each system gives (the way one disk interface serves every
// system). The steps are also the seam where a test fails any of them.
//
// The contract, on both systems:
//  1. The file is the one that os::Target resolved when the run began (a link
//     at the settings file's name stays a link; the file it led to is
//     written), reached through its folder as held then: no step follows a
//     path anew. What the write expects at the name is what the run itself
//     last read or wrote there (FileState: the identity its own descriptor or
//     handle gave, and the bytes), never what it found there later. Before
//     anything changes, the file must still have that identity (device, file,
//     size, modification time), and at the move it must still have that
//     identity and those very bytes (a save of the same size within a file
//     system's time step of seconds keeps the identity); otherwise another
//     program changed or replaced it, and the write is refused with nothing
//     moved (Cause::kChangedDuringRun): another program's save is never
//     written over.
//  2. Before anything changes, the write refuses (throws SystemError) what it
//     must not or could not finish: no regular file; no write permission for
//     anyone (read-only, which binds an administrator too); no right of the
//     running user to write the file or to make files in its folder; a file
//     with a second hard link, which a replace would split off silently; an
//     immutable or append-only file or folder, a file mounted over its name
//     (Linux); a security descriptor, owner or attribute that the new file
//     cannot be given; EFS encryption of the file or its folder (Windows).
//  3. The new content goes to a new file in the same folder that only the
//     running user may read while it is written, and that ends with exactly
//     the model's security and nothing more: owner, group, permission bits and
//     every extended attribute the user can read (the ACL among them) on
//     Linux, where what it inherited from the folder (a default ACL) is
//     removed; owner, primary group, DACL with its inheritance, integrity
//     label, the SACL where the user may read it, attributes (compression
//     among them), named streams and creation time on Windows. When any of it
//     cannot be set, the write is refused and the file is unchanged.
//  4. The new file is written, flushed to the disk, and moved to its name in
//     one step that no crash can tear: afterwards the name holds the old file
//     or the new one, whole. Then the name must hold the very file written,
//     as written (its identity, taken from its own descriptor or handle after
//     it was closed); otherwise another program put a file there or saved
//     into it right after the move, and the write is refused
//     (kChangedDuringRun): the next write, which would replace that save,
//     never comes. Then the move itself is made durable.
//  5. Nothing that holds the content is deleted unless a whole copy is in its
//     place: on every failure before the move the new file is removed and the
//     file is the old one; the old file is only ever replaced by the move. A
//     write that makes a new name (the run's record) never replaces a file
//     already there.
//  6. Interrupts are held back for the whole write (os/interrupts.h), so an
//     interrupt never leaves the new file behind. While the new file has a
//     name, the name is ".pwmigrate-<16 hex digits>.tmp", short whatever the
//     file's name; only a kill or a power cut then leaves one, which the next
//     run removes under its lock (Target::RemoveLeftovers). On Linux the name
//     the new file has at the exchange carries the marks of the new file and
//     of the file expected at the name (OwnTemporaryName): a leftover there
//     in neither state is another program's save (displaced by the exchange,
//     or saved into the new file), which is kept and named, never removed.
//  7. Another program's hold (os/patience.h) is waited out at the steps that can
//     meet one, and only there: looking at the file, checking the folder,
//     making the new file, the move, the look at the name after it, making
//     the move durable, and removing the new file; all waits of one write
//     share one budget, and an interrupt ends them at once. A denial that no
//     other program's hold explains is refused at once.
//
// Linux: the new file is made without a name (O_TMPFILE in the folder's
// descriptor), so that a kill while it is written leaves nothing; it gets its
// name (linkat) only right before the move. Where the file system cannot make
// such a file, it has the name from the start. The move exchanges the two
// names (renameat2's RENAME_EXCHANGE), so that the file replaced is looked at
// after it left its name, when no save can reach it through the name any more:
// where it is not what the write expects, the names are exchanged back, and
// where the name then does not hold the new file either (a second save
// meanwhile), both saves are kept, the one displaced under a name of its own
// ("<name>.verdraengt-<time>"). Where the file system has no exchange, the
// last look comes right before renameat, and a save in the instant between
// the two is lost. After the move the folder is fsync'ed.
//
// Windows: the new file is created with a protected DACL for the running user
// alone, written through and flushed (FlushFileBuffers), given the file's
// security and attributes, and moved over the file by handle: the file held
// open with DELETE and a sharing that keeps writers out, its identity and
// bytes checked through that handle, and the new file renamed over it with
// SetFileInformationByHandle(FileRenameInfoEx, REPLACE_IF_EXISTS |
// POSIX_SEMANTICS), so that no other program can save into the file between
// the check and the rename (the hold shares DELETE, as that rename needs: a
// program that deletes the file and saves anew, or renames over it with
// POSIX semantics, in that instant is not kept out). Where the file system
// has no such rename (FAT, some SMB servers, Windows before 10 1709), the
// check comes right before
// MoveFileExW(REPLACE_EXISTING | WRITE_THROUGH): within one folder a single
// rename, which either happened or not, but a save in the instant between the
// check and the move is lost. ReplaceFileW would carry some of the security
// itself, but it is documented to fail half-way
// (ERROR_UNABLE_TO_MOVE_REPLACEMENT, 1176: the file is gone and the content is
// only under the temporary name; 1177: under a backup name), so a clean-up
// after it could delete the only copy. Microsoft documents
// MOVEFILE_WRITE_THROUGH only for a move made as a copy and a delete, and no
// call that flushes a folder; so after the move the file is opened under its
// name and flushed (FlushFileBuffers), the flush Microsoft documents for a
// file's data and metadata, and the most the documented calls give towards a
// durable rename.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/file_identity.h"
#include "os/system_error.h"

namespace pwmigrate::os {

class Patience;

// A file as the run last read or wrote it: what a write of it expects.
struct FileState {
  FileIdentity identity;
  std::string bytes;
};

// The steps of one write on one system, in the order the skeleton makes
// them: InspectModel, CheckFolder, then MakeNewFile to FlushMove (or
// RemoveNewFile), or TryOnTrialFile for a check. A step may use what the
// steps before it found (InspectModel keeps the model's security for
// GiveModelSecurity; FlushNewFile or Move takes the new file's identity for
// CheckNameHoldsNewFile). Each makes its system calls once and throws
// SystemError, with its cause and the path the operator knows (the file or
// its folder), when they fail. A step object serves one write.
class ReplaceSteps {
 public:
  virtual ~ReplaceSteps() = default;
  // The model's path as the operator knows it, for what the skeleton refuses.
  virtual std::string ModelPath() const = 0;
  // Looks at the model, the file whose security the new file gets, and at
  // the file the write replaces, if any; throws what must stop the write
  // (item 2) and keeps what GiveModelSecurity needs. Returns the model's
  // identity.
  virtual FileIdentity InspectModel() = 0;
  // Throws when no file can be made and moved in the folder.
  virtual void CheckFolder() = 0;
  // Makes the new file, readable by the running user alone; without a name
  // where the system can.
  virtual void MakeNewFile() = 0;
  // Gives the new file exactly the model's security (item 3), before it
  // holds any content.
  virtual void GiveModelSecurity() = 0;
  virtual void Write(std::string_view bytes) = 0;
  // Makes what was written durable.
  virtual void FlushNewFile() = 0;
  // Gives the new file its temporary name, where it has none yet;
  // `replaced` is what the move expects at the name.
  virtual void NameNewFile(const FileIdentity& replaced) = 0;
  // Closes the new file, so that a late write error comes before the move.
  virtual void CloseNewFile() = 0;
  // Moves the new file to its name in one step: over the file it replaces,
  // which must still be `replaced`, identity and bytes (item 1), or, for a
  // new name, only where nothing is.
  virtual void Move(const FileState& replaced) = 0;
  // The identity of the file now at the name, which must be the new file as
  // written (item 4): throws kChangedDuringRun otherwise.
  virtual FileIdentity CheckNameHoldsNewFile() = 0;
  // Makes the move durable.
  virtual void FlushMove() = 0;
  // Removes the new file, made but not moved.
  virtual void RemoveNewFile() = 0;
  // Makes sure, leaving nothing behind, that MakeNewFile and
  // GiveModelSecurity would succeed, on a trial file that nothing keeps
  // (Linux: without a name, and no trial where the file system cannot make
  // one; Windows: a temporary name, deleted on close).
  virtual void TryOnTrialFile() = 0;
};

struct WriteOutcome {
  // The identity of the file now at the name: the new file's.
  FileIdentity identity;
  // Set when the new file is in place but making the move durable failed: the
  // name holds the new content, and a crash soon may still undo it.
  std::optional<SystemError> unflushed;
};

// The skeleton: writes the pieces, one after the other, by the contract
// above, through steps. expected is the model as the run last read or wrote
// it. Throws SystemError for every failure before the move,
// with nothing changed, and where the name does not hold the new file after
// it.
WriteOutcome WriteDurably(ReplaceSteps& steps, const FileState& expected,
                          std::span<const std::string_view> pieces, Patience& patience);

// The skeleton's check: throws what WriteDurably would refuse before it
// changes anything (InspectModel, CheckFolder, TryOnTrialFile); changes nothing.
void CheckDurably(ReplaceSteps& steps, const FileState& expected, Patience& patience);

// True for ".pwmigrate-<16 lower-case hex digits>.tmp".
bool IsTemporaryName(std::string_view name);

// The marks of two states of files that the name a new file takes right
// before an exchange of names carries: the new file's, and that of the file
// the move expects at the name.
struct OwnNameMarks {
  std::uint64_t new_file = 0;
  std::uint64_t replaced = 0;
  bool operator==(const OwnNameMarks&) const = default;
};
// A file's state folded into 64 bits (its device, number, size and
// modification time): what a clean-up compares a leftover with.
std::uint64_t MarkOf(const FileIdentity& identity);
// ".pwmigrate-n<16 hex digits>-<16 hex digits>.tmp": so that a clean-up
// tells a leftover that is still either file as the run knew it, which it
// removes, from one that is neither (another program's save, displaced by
// the exchange, or a save into the new file), which it keeps.
std::string OwnTemporaryName(const OwnNameMarks& marks);
// The marks in such a name; none for any other name.
std::optional<OwnNameMarks> MarksInOwnTemporaryName(std::string_view name);

// Claims a fresh temporary name: calls claim(name) with new random names
// until it returns true (the name was free and is now taken) or throws; a
// claim that finds the name taken returns false. Gives up after 100 names,
// throwing what give_up makes.
template <typename Claim, typename GiveUp>
std::string ClaimTemporaryName(Claim claim, GiveUp give_up);

// A new random temporary name.
std::string NewTemporaryName();

template <typename Claim, typename GiveUp>
std::string ClaimTemporaryName(Claim claim, GiveUp give_up) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = NewTemporaryName();
    if (claim(name)) return name;
  }
  give_up();
  return {};
}

}  // namespace pwmigrate::os
