// pwmigrate: shortens every user's stored password in Quorvel.ini by two
// characters; see README.md.
#include <exception>
#include <span>

#include "command_line.h"
#include "console/console.h"
#include "last_chance_report.h"
#include "os/process.h"
#include "os/standard_handles.h"

int main(int argc, char** argv) {
  // Before any password is read.
  pwmigrate::os::KeepMemoryOutOfDumps();
  pwmigrate::os::StandardHandles handles;
  pwmigrate::Console console(handles.input(), handles.output(), handles.error());
  try {
    const int exit_code = pwmigrate::RunCommandLine(
        std::span<const char* const>(argv + (argc > 0 ? 1 : 0), argv + argc), console);
    // What standard output still buffers goes out at exit, as the runtime does.
    console.FlushAtExit();
    return exit_code;
  } catch (...) {
    return pwmigrate::ReportEscapedException(std::current_exception(), console, handles.error());
  }
}
