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

// The line on standard error by which a run that made the copy at copy (a
// path of this system) tells to keep it, and the dry run's where a run would
// make it; as standard error carries them in the locale (LC_ALL) the
// program runs in.
std::string CopyMadeNote(const std::string& copy, const std::string& locale = "C");
std::string CopyToBeMadeNote(const std::string& copy, const std::string& locale = "C");

// The tool's words, written as UTF-8, as standard output to a file or a
// pipe carries them.
std::string Out(std::string_view utf8);
// The same, as standard error carries them: in the C locale, or in the one
// named (LC_ALL).
std::string Err(std::string_view utf8);
std::string Err(std::string_view utf8, const std::string& locale);

// A path of this system as standard output to a file or a pipe carries it:
// its bytes on Linux, in the ANSI code page for pwmigrate.exe (1252 in the
// locales whose folders Wine names right, FolderFor).
std::string OutPath(const std::string& path);

}  // namespace pwmigrate::testing_support
