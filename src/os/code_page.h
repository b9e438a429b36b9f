// The system's code page as the tool uses it: which bytes of a stored value
// make up one character. Values are never converted; only their characters
// are counted.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pwmigrate::os {

class CodePage {
 public:
  virtual ~CodePage() = default;
  // The number of bytes of the character that starts text (not empty): at
  // least 1; a byte that starts no valid character is a character of its own.
  virtual std::size_t CharLength(std::string_view text) const = 0;
  // The characters in this code page, each that it lacks (an unpaired
  // surrogate among them) as its replacement, '?'.
  virtual std::string Show(std::u32string_view code_points) const = 0;
};

// The code page of the process's environment (the locale's character set
// here, the ANSI code page on Windows). Throws SystemError when it cannot be
// had.
std::unique_ptr<CodePage> SystemCodePage();

// A code page by name, for tests: a locale name here ("C.UTF-8"), a code page
// number on Windows ("65001"). Throws SystemError when there is no such one.
std::unique_ptr<CodePage> CodePageNamed(const std::string& name);

// text as the console shows it: converted to the OEM code page on Windows,
// unchanged here.
std::string ToConsoleCodePage(std::string text);

// A path as the tool's texts show it: in the ANSI code page on Windows,
// where paths are UTF-8 inside the tool, with '?' for what that code page
// lacks; unchanged here.
std::string DisplayPath(const std::string& path);

}  // namespace pwmigrate::os
