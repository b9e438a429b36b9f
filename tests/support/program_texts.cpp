#include "tests/support/program_texts.h"

#include "display_text.h"
#include "tests/support/run_program.h"
#include "utf8.h"

namespace pwmigrate::testing_support {
namespace {

// Code page 437, Wine's OEM code page for the C locale, for the letters the
// tool's words use.
std::string InCodePage437(char32_t point) {
  switch (point) {
    case U'\u00E4':
      return "\x84";
    case U'\u00F6':
      return "\x94";
    case U'\u00FC':
      return "\x81";
    case U'\u00C4':
      return "\x8E";
    case U'\u00D6':
      return "\x99";
    case U'\u00DC':
      return "\x9A";
    case U'\u00DF':
      return "\xE1";
    default:
      return std::string(PlainLookAlike(point));
  }
}

}  // namespace

std::string Out(std::string_view utf8) { return Windows1252FromUtf8(utf8); }

std::string Err(std::string_view utf8) {
  const bool windows = ProgramIsWindowsExe();
  std::string text;
  while (!utf8.empty()) {
    const DecodedPoint decoded = DecodeUtf8(utf8);
    utf8.remove_prefix(decoded.length);
    if (decoded.point < 0x80) {
      text += static_cast<char>(decoded.point);
    } else {
      text += windows ? InCodePage437(decoded.point) : std::string(PlainLookAlike(decoded.point));
    }
  }
  return text;
}

}  // namespace pwmigrate::testing_support
