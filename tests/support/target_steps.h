// The tests' way into a target, which no caller of os::Target needs: the
// steps of one of its writes, the identity such a write expects, and a
// target whose calls a test answers (with a system's state it made: on
// Windows, os/target_win32.h, over a Win32Calls of its own).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "os/target.h"

namespace pwmigrate::os {

struct TargetSteps {
  static std::unique_ptr<ReplaceSteps> Of(Target& target, const WriteSpec& spec) {
    return target.Steps(spec);
  }
  static FileState Expected(const Target& target, const std::string& name) {
    return *target.LastStateOf(name);
  }
  // arguments: what the system's state is made of (on Windows, the calls).
  template <typename... Arguments>
  static std::unique_ptr<Target> WithState(const std::string& path, Arguments&&... arguments) {
    return std::unique_ptr<Target>(new Target(
        path, std::make_unique<Target::SystemState>(std::forward<Arguments>(arguments)...)));
  }
  // The same, its resolution and lock waiting with patience.
  template <typename... Arguments>
  static std::unique_ptr<Target> WaitingWithState(const std::string& path, Patience& patience,
                                                  Arguments&&... arguments) {
    return std::unique_ptr<Target>(new Target(
        path, std::make_unique<Target::SystemState>(std::forward<Arguments>(arguments)...),
        &patience));
  }
};

}  // namespace pwmigrate::os
