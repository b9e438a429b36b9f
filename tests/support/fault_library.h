// The preloaded fault library (tests/support/fault_shim.cpp) for a run of the
// program under test: a copy of it on a path that LD_PRELOAD can take (it
// splits at spaces and colons, which the build folder may hold), loaded
// beside the sanitizers' runtime, watching one folder.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate::testing_support {

class FaultLibrary {
 public:
  FaultLibrary();

  // Why the library cannot be used here; empty when it can.
  std::string Unusable() const;

  // Loads it into the run, watching folder, with each setting given as
  // what follows "PWMIGRATE_FAULT" ("_CALL=rename", "2_NTH=3").
  void AddTo(RunOptions& options, const std::string& folder,
             const std::vector<std::string>& settings = {}) const;
  // A run in dir, with "\n" as its input and the library watching dir.
  RunOptions Options(const TempDir& dir, const std::vector<std::string>& settings) const;

 private:
  TempDir folder_;
  std::string library_;
};

}  // namespace pwmigrate::testing_support
