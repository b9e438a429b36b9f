#include "tests/support/fault_library.h"

#include <filesystem>

namespace pwmigrate::testing_support {

FaultLibrary::FaultLibrary() {
  const std::string built = TestSetting("PWMIGRATE_FAULT_SHIM");
  if (built.empty() || !std::filesystem::exists(built)) return;
  library_ = folder_.File("fault_shim.so");
  if (library_.find_first_of(" :") == std::string::npos) {
    std::filesystem::copy_file(built, library_);
  }
}

std::string FaultLibrary::Unusable() const {
  if (ProgramIsWindowsExe()) return "Linux system calls, by a preloaded library";
  if (library_.empty()) return "no fault library";
  if (!std::filesystem::exists(library_)) return "the temporary folder's path has a space or colon";
  return {};
}

void FaultLibrary::AddTo(RunOptions& options, const std::string& folder,
                         const std::vector<std::string>& settings) const {
  options.environment.push_back("LD_PRELOAD=" + library_);
  // The sanitizers' runtime would refuse to come after it.
  options.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  options.environment.push_back("PWMIGRATE_FAULT_DIR=" + folder);
  for (const std::string& setting : settings) {
    options.environment.push_back("PWMIGRATE_FAULT" + setting);
  }
}

RunOptions FaultLibrary::Options(const TempDir& dir,
                                 const std::vector<std::string>& settings) const {
  RunOptions options;
  options.working_dir = dir.path().string();
  options.input_bytes = "\n";
  AddTo(options, dir.path().string(), settings);
  return options;
}

}  // namespace pwmigrate::testing_support
