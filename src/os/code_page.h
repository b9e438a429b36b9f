// The character sets the tool meets: the one whose characters the password
// rule counts (values are never converted, only their characters counted),
// and how names and paths reach the operator.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/display_text.h"

namespace pwmigrate::os {

// How the characters of a value are counted, and shown.
class CodePage {
 public:
  virtual ~CodePage() = default;
  // The number of bytes of the character that starts text (not empty), at
  // least 1; nullopt where the bytes there are no character of this set (a
  // single-byte Windows code page has none such: every byte is a character
  // of it, as Windows reads it).
  virtual std::optional<std::size_t> CharLength(std::string_view text) const = 0;
  // The name of the character set, as the dry run and the causes show it.
  virtual std::string Name() const = 0;
  // text of this set as UTF-8; what is no character of it becomes U+FFFD.
  virtual std::string ToUtf8(std::string_view text) const = 0;
};

// The character set of the process's environment: the locale's (LC_ALL,
// LC_CTYPE, LANG) here, the ANSI code page on Windows. A locale that is not
// installed is read by the character set its name gives ("de_DE.UTF-8"
// counts UTF-8). Throws SystemError (Cause::kLocaleMissing) for a locale that
// is not installed and whose name gives no character set that can be had.
std::unique_ptr<CodePage> SystemCodePage();

// True where the command line may name the character set of the passwords
// (here); on Windows the ANSI code page counts them, as the product's tool
// did.
extern const bool kCharacterSetCanBeNamed;

// A character set by its name: any one iconv knows in which ASCII is ASCII
// and no character depends on the ones before it (here; "UTF-8",
// "WINDOWS-1252", "ISO-8859-15", "SHIFT_JIS", ...; a Windows single-byte
// code page, "CP1250" to "CP1258" and "CP874", counts every byte as a
// character, as Windows does), on Windows the number of a code page whose
// characters take one or two bytes, or UTF-8's ("1252", "932", "65001").
// Throws SystemError (Cause::kUnknownCharacterSet) otherwise.
std::unique_ptr<CodePage> CodePageNamed(const std::string& name);

// The character sets in which another run may have cut, as CodePageNamed
// takes their names: the system's (the locale's here, the ANSI code page on
// Windows), UTF-8, and a single-byte one (Windows-1252), which cuts bytes.
std::vector<std::string> CharacterSetsOfOtherRuns();

// Code points as the system's code page writes them (the locale's character
// set here, the ANSI code page on Windows), one '?' for each that it lacks,
// an unpaired surrogate among them: how names from a UTF-16 file reach a
// file or a pipe.
std::string ToSystemCodePage(std::u32string_view code_points);

// UTF-8 text in the character set of the system's console tools, as a
// terminal shows it here and as a redirected standard error carries it: the
// locale's character set here, the OEM code page on Windows (which the
// console's tools and PowerShell read). What that set lacks becomes a plain
// look-alike (PlainLookAlike) or '?'.
std::string InConsoleCharacterSet(std::string_view utf8);

// A path as the tool's texts show it, without the "\\?\" prefix: its bytes
// (the ANSI code page on Windows, where paths are UTF-8 inside the tool,
// with '?' for what that code page lacks; unchanged here) and its UTF-8 (as
// it is on Windows; from the locale's character set here).
DisplayText DisplayPath(const std::string& path);

}  // namespace pwmigrate::os
