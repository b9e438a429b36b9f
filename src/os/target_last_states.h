// What an os::Target last read or wrote at each name in its folder, and so
// expects there at its next write: shared by os/target.cpp, which keeps it,
// and each system's target, which makes it.
#pragma once

#include <map>
#include <string>

#include "os/durable_replace.h"
#include "os/target.h"

namespace pwmigrate::os {

struct Target::LastStates {
  std::map<std::string, FileState> states;
};

}  // namespace pwmigrate::os
