// The contract table's way into a target: the steps of one of its writes,
// and the identity such a write expects, which no caller of os::Target needs.
#pragma once

#include <memory>
#include <string>

#include "os/target.h"

namespace pwmigrate::os {

struct TargetSteps {
  static std::unique_ptr<ReplaceSteps> Of(Target& target, const WriteSpec& spec) {
    return target.Steps(spec);
  }
  static FileIdentity Expected(const Target& target, const std::string& name) {
    return *target.Known(name);
  }
};

}  // namespace pwmigrate::os
