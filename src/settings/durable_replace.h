// Replacing a file's whole content so that no crash, interrupt, scanner or
// failing call can tear it, lose it, or leave its content readable by more
// people than before.
//
// The contract, on both systems:
//  1. A link at the path stays a link; the file it leads to is replaced.
//  2. Before anything changes, the replace refuses (throws SystemError) what
//     it must not or could not finish: no regular file; no write permission
//     for anyone (read-only, which binds an administrator too); no right of
//     the running user to write the file or to make files in its folder; a
//     file with a second hard link, which a replace would split off silently;
//     an immutable or append-only file or folder (Linux); a security
//     descriptor, owner or attribute that the new file cannot be given.
//  3. The new content goes to a new file in the target's own folder that only
//     the running user may read while it is written, and that ends with
//     exactly the target's security and nothing more: owner, group,
//     permission bits and every extended attribute the user can read (the
//     ACL among them) on Linux, where what it inherited from the folder (a
//     default ACL) is removed; owner, DACL with its inheritance, attributes
//     and creation time on Windows. When any of it cannot be set, the replace
//     is refused and the target is unchanged.
//  4. The new file is written, flushed to the disk, and moved over the
//     target in one step that no crash can tear: afterwards the target is the
//     old file or the new one, whole. Then the move itself is made durable.
//  5. Nothing that holds the content is deleted unless a whole copy is in its
//     place: on every failure before the move the new file is removed and the
//     target is the old file; the old file is only ever replaced by the move.
//  6. Interrupts are held back while the new file has a name
//     (os/interrupts.h), so an interrupt never leaves it behind. Its name is
//     ".pwmigrate-<16 hex digits>.tmp", short whatever the target's name; only
//     a kill or a power cut while it has that name leaves one, which the next
//     run removes (RemoveLeftovers).
//
// Linux: the new file is made without a name (O_TMPFILE), so that a kill
// while it is written leaves nothing; it gets its name only right before the
// rename(2) that moves it. Where the file system cannot make such a file, it
// has the name from the start. After the rename the folder is fsync'ed.
//
// Windows: the new file is created with a protected DACL for the running
// user alone, written through and flushed (FlushFileBuffers), given the
// target's DACL, owner, attributes and creation time, and moved with
// MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). Within one
// folder that is a single rename, which has no partial state: it either
// happened or not. ReplaceFileW would carry the security itself, but it is
// documented to fail half-way: with ERROR_UNABLE_TO_MOVE_REPLACEMENT (1176)
// the target no longer exists and the content is only under the temporary
// name, and with 1177 under a backup name, so a clean-up that removes the
// temporary file after a failure can delete the only copy. Sharing
// violations, lock violations and "access denied" (a scanner, an indexer, a
// backup agent, the product itself holding a file for a moment) are retried
// with growing pauses for up to kTransientRetryBudget (see os/retry_win32.h)
// at every open, move and delete; then the replace fails, with the target
// unchanged. Windows has no call that flushes a folder; the write-through
// move is as durable as a rename gets there.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "errors.h"
#include "os/files.h"

namespace pwmigrate {

struct ReplaceOutcome {
  os::FileIdentity identity;  // of the new file
  // Set when the new file is in place but making the move durable failed:
  // the target holds the new content, and a crash soon may still undo it.
  std::optional<SystemError> unflushed;
};

// Throws what ReplaceDurably(path, ...) would refuse before anything changes
// (item 2 above, the folder included); changes nothing.
void CheckReplaceable(const std::string& path);

// Replaces the content of the file at path with the pieces, one after the
// other (or makes the file, with permissions for its owner alone), by the
// contract above. Throws SystemError for every failure before the move, the
// target then unchanged.
ReplaceOutcome ReplaceDurably(const std::string& path, std::span<const std::string_view> pieces);

// Removes every regular file in folder whose name is exactly a temporary name
// of a replace: what a kill or a power cut may leave. Only for a process
// that holds the folder's lock (os/folder_lock.h), so that no replace of
// another run is under way; what cannot be removed stays.
void RemoveLeftovers(const std::string& folder) noexcept;

// True for ".pwmigrate-<16 lower-case hex digits>.tmp".
bool IsTemporaryName(std::string_view name);

// A fresh temporary name in folder, made of random digits.
std::string NewTemporaryPath(const std::string& folder);

}  // namespace pwmigrate
