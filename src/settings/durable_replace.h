// Replacing a file's whole content so that no crash or interrupt can tear it
// or leave a copy of it behind.
//
// The protocol: the new content goes to a new file in the target's own
// folder, which gets the target's attributes (permission bits, owner and
// every extended attribute, the ACL among them, here; attribute flags on
// Windows), is written, and is flushed to the disk. Where the system can make
// a file without a name (Linux), it gets a short temporary name only at the
// end, and is moved over the target at once; elsewhere it has that name from
// the start. It is moved over the target in one step; then the folder is
// flushed, so that the move survives a crash. While the file has a name,
// interrupts (Ctrl-C, closing the console, SIGTERM, SIGHUP, SIGQUIT) are held
// back and take effect after the move. A crash at any moment leaves the old
// file or the new one, never a torn one; on every failure before the move
// the temporary name is removed and the target is unchanged. Only a kill
// (SIGKILL, a power cut) in the instant between naming and moving, or while
// a named file is written where no unnamed one can be made, leaves a
// ".pwmigrate-*.tmp" file.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "os/files.h"

namespace pwmigrate {

// Replaces the content of the file at path with the pieces, one after the
// other (or makes the file), by the protocol above. A link at path stays a
// link; the file it names is replaced. Refuses before anything changes what
// os::AttributesForReplace refuses. Throws SystemError; returns the identity
// of the new file.
os::FileIdentity ReplaceDurably(const std::string& path, std::span<const std::string_view> pieces);

}  // namespace pwmigrate
