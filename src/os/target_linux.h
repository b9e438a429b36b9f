// The Linux side of os::Target, shared by its resolution (target_linux.cpp),
// its write steps (replace_steps_linux.cpp) and the tests that drive them
// through the seam.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "os/durable_replace.h"
#include "os/linux_calls.h"
#include "os/syscall_linux.h"
#include "os/target.h"

namespace pwmigrate::os {

struct Target::SystemState {
  // With the real calls, or a test's.
  SystemState() : owned(std::make_unique<LinuxCalls>()), calls(*owned) {}
  explicit SystemState(LinuxCalls& seam) : calls(seam) {}

  std::unique_ptr<LinuxCalls> owned;
  LinuxCalls& calls;
  // The folder the name was given in (the current folder), opened once:
  // the settings file must still be reached through it before each write.
  // Where it holds the file itself (no link), it is dir.
  Descriptor given;
  // The folder that holds the file, opened for reading (which its flush and
  // the lock need); invalid only when there is no folder.
  Descriptor dir;
  int given_fd() const { return given.valid() ? given.get() : dir.get(); }
  bool locked = false;
  // Whether a file was there when it was resolved, and which.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// Where a write's steps make their calls: the held folder, and the name
// given in the folder the operator named (the current folder), through
// which the settings file must still be reached before each write.
struct LinuxFolder {
  int dir;
  std::string folder;  // its path, for what the run shows
  int given_dir;
  std::string given_name;
  std::string settings_name;  // the settings file's name in dir
  std::string given_path;     // the path as given, for what the run shows
};

// The status of the name given in the folder open at given_dir (flags as
// fstatat takes them), shown as given_path; throws SystemError
// (kChangedDuringRun) where nothing, or a loop of links, is there any more.
struct stat GivenNameStatus(LinuxCalls& calls, int given_dir, const std::string& given_name,
                            const std::string& given_path, int flags);

// Throws SystemError (kChangedDuringRun) unless the name given still leads,
// every link followed, to the file whose status is file: a link or a folder
// on the way that another program swapped would have the run write where
// the product no longer reads.
void CheckNameLeadsTo(LinuxCalls& calls, int given_dir, const std::string& given_name,
                      const std::string& given_path, const struct stat& file);

// The error for the file `name` in the folder open at dir (its status
// `file`, shown as path) that has more than one name: its subject lists the
// other names that the folder holds, one path per line (the cause chooses
// which it may name).
SystemError HardLinkedError(LinuxCalls& calls, int dir, const struct stat& file,
                            const std::string& name, const std::string& path);

// The steps of one write in the target's folder, every call relative to its
// descriptor and never following a link at the last name, every call made
// through calls.
std::unique_ptr<ReplaceSteps> LinuxReplaceSteps(const LinuxFolder& folder, WriteSpec spec,
                                                LinuxCalls& calls);

}  // namespace pwmigrate::os
