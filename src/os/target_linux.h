// The Linux side of os::Target, shared by its resolution (target_linux.cpp)
// and its write steps (replace_steps_linux.cpp).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "os/durable_replace.h"
#include "os/syscall_linux.h"
#include "os/target.h"

namespace pwmigrate::os {

struct Target::State {
  // The folder, opened once for reading (which its flush and the lock need);
  // invalid only when there is no file and the folder could not be opened.
  Descriptor dir;
  bool locked = false;
  // Whether a file was there when it was resolved, and which.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// The steps of one write in the target's folder, every call relative to its
// descriptor and never following a link at the last name.
std::unique_ptr<ReplaceSteps> LinuxReplaceSteps(const Target::State& target,
                                                const Target::Place& place, WriteSpec spec);

}  // namespace pwmigrate::os
