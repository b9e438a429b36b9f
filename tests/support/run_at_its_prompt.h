// A run of the program under test that has migrated its folder's users and
// waits at its closing prompt, holding the lock, until Finish ends it: the
// first of two runs at once.
#pragma once

#include <memory>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate::testing_support {

class RunAtItsPrompt {
 public:
  // Writes ManyUsers(users) as dir's Quorvel.ini and runs there until the
  // closing prompt shows.
  RunAtItsPrompt(const TempDir& dir, int users);

  // Ends its input, as Enter would, and collects what the run did.
  RunResult Finish();

 private:
  std::unique_ptr<RunningProgram> run_;
};

}  // namespace pwmigrate::testing_support
