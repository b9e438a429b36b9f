// Runs the built pwmigrate as an operator would, with its standard handles
// set up as a test case asks, and collects what it leaves behind.
#pragma once

#include <string>
#include <vector>

namespace pwmigrate::testing_support {

enum class Input { kText, kClosed, kOpenPipe };
enum class Output { kPipe, kFile, kClosedPipe, kDevFull };

struct RunOptions {
  std::string working_dir;
  bool delete_working_dir = false;  // removed after the program enters it
  Input input = Input::kText;
  std::string input_bytes;  // kText: a file's content; kOpenPipe: written, never closed
  Output output = Output::kPipe;
  std::vector<std::string> environment = {"LC_ALL=C"};
};

struct RunResult {
  int exit_code = -1;  // -1 when the program did not exit by itself
  std::string out;     // what reached standard output (kPipe, kFile)
  std::string err;
};

// The program is $PWMIGRATE_EXE, started through $PWMIGRATE_RUNNER when set
// (an emulator). A program that runs longer than 60 seconds is killed.
RunResult RunPwmigrate(const RunOptions& options);

// The file name of the program under test, without its folder.
std::string ProgramFileName();

}  // namespace pwmigrate::testing_support
