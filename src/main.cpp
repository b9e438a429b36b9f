// pwmigrate: shortens every user's stored password in Quorvel.ini by two
// characters. Takes no arguments; see README.md.
#include <exception>

#include "migration.h"
#include "platform/console.h"
#include "platform/last_chance.h"
#include "platform/text_file.h"

int main() {
  pwmigrate::PrepareStandardHandles();
  pwmigrate::TextWriter out(pwmigrate::StandardOutput());
  pwmigrate::TextReader in(pwmigrate::StandardInput());
  int exit_code = 0;
  try {
    exit_code = pwmigrate::RunMigration(out, in);
  } catch (...) {
    return pwmigrate::ReportEscapedException(std::current_exception(), out);
  }
  // What standard output still buffers goes out at exit, as the runtime does.
  out.Flush();
  return exit_code;
}
