// The documented failures of the system's calls, as the contract of the
// durable write meets them at its steps, for the fault table
// (src/os/durable_replace_test.cpp). A literal list per system, so that the
// test does not take its answers from the code it tests.
#pragma once

#include <vector>

namespace pwmigrate::testing_support {

struct StepFailure {
  const char* name;
  int code;
  // Another program's short hold, which the contract waits out at the steps
  // that can meet one.
  bool hold;
};

extern const std::vector<StepFailure> kStepFailures;

}  // namespace pwmigrate::testing_support
