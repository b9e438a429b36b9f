// The system's code page as the tool uses it: which bytes of a stored value
// make up one character (values are never converted, only their characters
// counted), and how text reaches the console.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pwmigrate::os {

// How the characters of a value are counted.
class CodePage {
 public:
  virtual ~CodePage() = default;
  // The number of bytes of the character that starts text (not empty): at
  // least 1; a byte that starts no valid character is a character of its own.
  virtual std::size_t CharLength(std::string_view text) const = 0;
  // The name of the character set, as the dry run shows it.
  virtual std::string Name() const = 0;
};

// The code page of the process's environment: the locale's character set
// here, the ANSI code page on Windows. Throws SystemError when it cannot be
// had (Cause::kLocaleMissing: the locale the environment names is not
// installed and its name does not say its character set).
std::unique_ptr<CodePage> SystemCodePage();

// A code page by name, for tests: a locale name here ("C.UTF-8"), a code page
// number on Windows ("65001"). Throws SystemError when there is no such one.
std::unique_ptr<CodePage> CodePageNamed(const std::string& name);

// Code points as the system's code page writes them (the locale's character
// set here, the ANSI code page on Windows), one '?' for each that it lacks,
// an unpaired surrogate among them: names from a UTF-16 file, for the
// console.
std::string ToSystemCodePage(std::u32string_view code_points);

// text as the console shows it: converted to the OEM code page on Windows,
// unchanged here.
std::string ToConsoleCodePage(std::string text);

// A path as the tool's texts show it: in the ANSI code page on Windows,
// where paths are UTF-8 inside the tool, with '?' for what that code page
// lacks, and without the "\\?\" prefix; unchanged here.
std::string DisplayPath(const std::string& path);

}  // namespace pwmigrate::os
