// pwmigrate: shortens every user's stored password in Quorvel.ini by two
// characters. Takes no arguments; see README.md.
#include <exception>

#include "console/console.h"
#include "last_chance_report.h"
#include "migration.h"
#include "os/standard_handles.h"

int main() {
  pwmigrate::os::StandardHandles handles;
  pwmigrate::Console console(handles.input(), handles.output());
  try {
    const int exit_code = pwmigrate::RunMigration(console);
    // What standard output still buffers goes out at exit, as the runtime does.
    console.FlushAtExit();
    return exit_code;
  } catch (...) {
    return pwmigrate::ReportEscapedException(std::current_exception(), console, handles.error());
  }
}
