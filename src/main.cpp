// pwmigrate: shortens every user's stored password in Quorvel.ini by two
// characters; see README.md.
#include <exception>
#include <string>
#include <vector>

#include "command_line.h"
#include "console/console.h"
#include "last_chance_report.h"
#include "os/interrupts.h"
#include "os/process.h"
#include "os/standard_handles.h"

int main(int argc, char** argv) {
  // Before any password is read.
  pwmigrate::os::KeepMemoryOutOfDumps();
  pwmigrate::os::TakeInterrupts();
  pwmigrate::os::FailWritesPastTheSizeLimit();
  pwmigrate::os::StandardHandles handles;
  pwmigrate::Console console(handles.input(), handles.output(), handles.error(),
                             handles.InputCanBeAnswered());
  try {
    const std::vector<std::string> arguments = pwmigrate::os::CommandLineArguments(argc, argv);
    const int exit_code = pwmigrate::RunCommandLine(arguments, console);
    // What standard output still buffers goes out at exit, as the runtime does.
    console.FlushAtExit();
    return exit_code;
  } catch (...) {
    return pwmigrate::ReportEscapedException(std::current_exception(), console, handles.error());
  }
}
