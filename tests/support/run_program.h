// Runs the program under test as an operator would, in a folder of the
// test's choosing, and collects what it leaves behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace pwmigrate::testing_support {

// kWriteOnly: a file opened for writing only; kReadOnly: for reading only.
enum class Input { kText, kClosed, kOpenPipe, kFolder, kWriteOnly };
// kTerminal: a pseudo-terminal in raw mode, as a console the program shows
// its characters in.
enum class Output { kPipe, kFile, kClosedPipe, kDevFull, kTerminal, kReadOnly };

struct RunOptions {
  std::string program;  // empty: the program under test
  std::vector<std::string> arguments;
  std::string working_dir;
  bool delete_working_dir = false;  // removed after the program enters it
  Input input = Input::kText;
  std::string input_bytes;  // kText: a file's content; kOpenPipe: written, kept open
  Output output = Output::kPipe;
  std::vector<std::string> environment = {"LC_ALL=C"};
  bool allow_core_dumps = false;  // started with no limit on the size of a core file
  bool ignore_hangup = false;     // started with SIGHUP ignored, as nohup starts a program
  // Started with this limit on the size of a file it writes (ulimit -f), in
  // bytes.
  std::optional<unsigned long> file_size_limit;
  // Started as this user (its number also as the group, no other groups);
  // needs root.
  std::optional<unsigned> user;
};

struct RunResult {
  int exit_code = -1;  // -1 when the program did not exit by itself
  int signal = 0;      // the signal that ended it, if one did
  bool core_dumped = false;
  std::string out;  // what reached standard output (kPipe, kFile)
  std::string err;
};

// The program is $PWMIGRATE_EXE, started through $PWMIGRATE_RUNNER when set
// (an emulator). A program that runs longer than 60 seconds is killed.
class RunningProgram {
 public:
  explicit RunningProgram(const RunOptions& options);
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram();

  void Signal(int signal);
  // Reads the program's output until standard output ends with one of the
  // texts; false when it ended, or the timeout passed, first.
  bool AwaitOutputEnding(const std::vector<std::string>& texts, std::chrono::milliseconds timeout);
  // Closes the program's end of an open input pipe: the end of its input.
  void CloseInput();
  // Waits for the program to end and collects everything.
  RunResult Finish();

 private:
  // Reads what the pipes have, waiting up to timeout_ms for it; true when
  // exit_fd (the program's pidfd) says it has ended.
  bool ReadAvailable(int timeout_ms, int exit_fd = -1);
  // What the pipes still hold after the program ended, without waiting.
  void ReadWhatIsLeft();

  TempDir scratch_;
  RunOptions options_;
  pid_t child_ = -1;
  int in_ = -1;   // the write end of an open input pipe
  int out_ = -1;  // the read ends of the output pipes
  int err_ = -1;
  RunResult result_;
};

RunResult RunPwmigrate(const RunOptions& options);

// What the tests run and read, each from its environment variable when it is
// set (CTest sets them; the Windows build points them at pwmigrate.exe), else
// what this build made: PWMIGRATE_EXE (the program under test),
// PWMIGRATE_RUNNER (an emulator to start it with; none),
// PWMIGRATE_FAULT_SHIM, PWMIGRATE_REPLACE_ONCE and PWMIGRATE_GUIDE
// (packaging/LIESMICH.txt). So a test binary started by hand finds them.
std::string TestSetting(const std::string& name);

// Where a case that starts the program with these options makes its folder
// (TempDir): the temporary folder, or /tmp for pwmigrate.exe where the
// temporary folder's path has a letter outside ASCII and the case's locale
// is no installed UTF-8 one (a Japanese locale, for its code page): Wine
// reads a path in the character set of the locale it starts in, and makes
// other letters of those outside ASCII in one that is not installed.
std::filesystem::path FolderFor(const RunOptions& options);

// The file name of the program under test, without its folder.
std::string ProgramFileName();

// True when the program under test is pwmigrate.exe, run under Wine.
bool ProgramIsWindowsExe();

// A path of this system as the program under test sees it (Wine's drive Z:
// for the .exe).
std::string ProgramPath(const std::string& path);

// ProgramPath as the line for scripts gives it after "ordner=": a blank, '%'
// and every byte outside visible ASCII as %XX.
std::string ProgramPathForScripts(const std::string& path);

}  // namespace pwmigrate::testing_support
