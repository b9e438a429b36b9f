// The operator's words for what ended a run: the line that follows the fixed
// failure text, on standard error, in UTF-8 (its channel writes it in the
// characters it shows). The one home of those words.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "errors.h"

namespace pwmigrate {

// "Ursache: " and what to know and do for the error's Cause, naming the path
// (the one the failed call was about, or the settings file) and, for a name
// from the file, that name, shown (as UTF-8) through show_name.
// settings_name is the settings file's name in its folder: no cause advises
// removing a file named after it (itself, its copy, a kept file).
std::string CauseLine(std::exception_ptr error,
                      const std::function<std::string(std::string_view)>& show_name,
                      std::string_view settings_name);

// What the operator is told on standard error when the run waits for a hold
// (os::IsHold): which file it waits for, or that a scanner holds the new
// file in the folder.
std::string WaitNote(const SystemError& hold);

}  // namespace pwmigrate
