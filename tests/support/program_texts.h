// The program's own words as the end-to-end tests receive them: standard
// output carries them in Windows-1252, standard error in the characters of
// the program's system for the C locale that the tests start it in (ASCII
// look-alikes here, the OEM code page 437 for pwmigrate.exe under Wine).
#pragma once

#include <string>
#include <string_view>

namespace pwmigrate::testing_support {

// The name of the copy the run keeps beside Quorvel.ini.
inline const std::string kCopyName = "Quorvel.ini.vor-migration";

// The tool's words, written as UTF-8, as standard output to a file or a
// pipe carries them.
std::string Out(std::string_view utf8);
// The same, as standard error carries them.
std::string Err(std::string_view utf8);

}  // namespace pwmigrate::testing_support
