// The migration run: every user of the settings file in the current folder
// gets a password two characters shorter, and the operator is told in German.
#pragma once

#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/text_file.h"

namespace pwmigrate {

// The stored password without its last two characters, as the code page
// forms characters; empty for a value of two characters or fewer. Always a
// prefix of the stored bytes: nothing is converted.
std::string ShortenPassword(std::string_view stored, const CodePage& code_page);

// Migrates "Quorvel.ini" in the current directory and holds the dialogue on
// out and in: a line per migrated user and the closing prompt, or, on any
// failure, the one failure text and its prompt; then waits for one line.
// Returns the exit code, 0, after either ending. An exception raised while
// the failure ending writes or reads escapes to the caller.
int RunMigration(TextWriter& out, TextReader& in);

}  // namespace pwmigrate
