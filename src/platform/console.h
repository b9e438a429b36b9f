// The process's standard handles as channels for the console text files.
#pragma once

#include "platform/text_file.h"

namespace pwmigrate {

// Prepares the standard handles; call first thing in main, before any file is
// opened. A write to a closed pipe becomes an error (never a silent death),
// and a standard handle that is missing at start-up stays missing: its number
// is reserved so that no file opened later can take its place, and every read
// or write on it fails with the system's "bad handle" error.
void PrepareStandardHandles();

Channel& StandardInput();
Channel& StandardOutput();
Channel& StandardError();

}  // namespace pwmigrate
