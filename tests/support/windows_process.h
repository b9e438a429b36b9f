// Runs pwmigrate.exe as an operator would, for the tests built for Windows:
// in a folder given by its UTF-16 name, with standard input from a file and
// standard output and error to files.
#pragma once

#include <string>
#include <vector>

namespace pwmigrate::testing_support {

struct ExeResult {
  unsigned long exit_code = ~0ul;
  std::string out;
  std::string err;
};

// The program under test: $PWMIGRATE_EXE, a path of this system or of the
// host's (then on Wine's drive Z:).
std::wstring ExePath();
// The operators' guide, LIESMICH.txt: $PWMIGRATE_GUIDE, or the source's.
std::wstring GuidePath();

// Runs the program in folder with these arguments and input, its standard
// output to a file (or to the NUL device); waits up to a minute for it to
// end.
ExeResult RunExe(const std::wstring& folder, const std::string& input,
                 const std::vector<std::wstring>& arguments = {}, bool output_to_nul = false);
// The same for any command line (a program found as CreateProcessW finds
// it).
ExeResult RunCommand(const std::wstring& folder, const std::wstring& command,
                     const std::string& input = "", bool output_to_nul = false);

// Files by their UTF-16 names, of any length.
void WriteFileW(const std::wstring& path, const std::string& bytes);
std::string ReadFileW(const std::wstring& path);
// The names in folder, sorted, without "." and "..".
std::vector<std::wstring> NamesIn(const std::wstring& folder);
// Makes folder and every folder above it that is missing.
void MakeFolders(const std::wstring& folder);
// Removes folder and everything in it.
void RemoveTree(const std::wstring& folder);
// The path with the prefix that lifts the length limit.
std::wstring Long(const std::wstring& path);

}  // namespace pwmigrate::testing_support
