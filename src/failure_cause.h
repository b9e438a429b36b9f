// The operator's words for what ended a run: the line that follows the fixed
// failure text, on standard error. German without umlauts (like the tool's
// prompts), so that every console shows it right; paths and names in the
// console's code page.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace pwmigrate {

// "Ursache: " and one sentence for the error's Cause, naming the path (the
// one the failed call was about, or the settings file) and, for a user name
// that cannot be a section, that section, shown through show_name.
std::string CauseLine(std::exception_ptr error,
                      const std::function<std::string(std::string_view)>& show_name);

}  // namespace pwmigrate
