// Another program's save that a file system with a time step of seconds (FAT,
// exFAT, some SMB servers) cannot tell apart by the file's identity: written
// into the file itself, its modification time put back as it was.
#pragma once

#include <string>

namespace pwmigrate::testing_support {

void SaveKeepingModifiedTime(const std::string& path, const std::string& bytes);

}  // namespace pwmigrate::testing_support
