#include "tests/support/run_at_its_prompt.h"

#include <chrono>
#include <stdexcept>

#include "tests/support/endings.h"
#include "tests/support/many_users.h"

namespace pwmigrate::testing_support {

RunAtItsPrompt::RunAtItsPrompt(const TempDir& dir, int users) {
  WriteBytes(dir.File("Quorvel.ini"), ManyUsers(users));
  RunOptions options;
  options.working_dir = dir.path().string();
  options.input = Input::kOpenPipe;
  run_ = std::make_unique<RunningProgram>(options);
  if (!run_->AwaitOutputEnding({kDone}, std::chrono::seconds(60))) {
    throw std::runtime_error("the first run never reached its closing prompt");
  }
}

RunResult RunAtItsPrompt::Finish() {
  run_->CloseInput();
  return run_->Finish();
}

}  // namespace pwmigrate::testing_support
