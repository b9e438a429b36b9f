// Replacing a file's whole content so that no crash can tear it.
//
// The protocol: the new content goes to a temporary file created exclusively
// in the target's own folder; it gets the target's attributes (permission
// bits and owner here, attribute flags on Windows), is written, flushed to
// the disk and closed; it is moved over the target in one step; then the
// folder is flushed, so that the move survives a crash. A crash at any moment
// leaves the old file or the new one, never a torn or empty one. On every
// failure before the move the temporary file is removed and the target is
// unchanged.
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
