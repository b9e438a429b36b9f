#include "tests/support/program_texts.h"

#include "os/display_text.h"
#include "os/utf8.h"
#include "tests/support/run_program.h"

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

std::string OutPath(const std::string& path) {
  return ProgramIsWindowsExe() ? Out(ProgramPath(path)) : path;
}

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

namespace {
constexpr std::string_view kCopyKeeps =
    ". Sie verhindert, dass ein weiterer Lauf die Passwörter noch einmal kürzt: Bewahren Sie "
    "sie auf.\r\n";
}  // namespace

// UTF-8 as it is here; under Wine the OEM code page of the locale: a Hindi
// one's 65001 (UTF-8), a Japanese one's 932, which has no umlaut (a plain
// look-alike).
std::string Err(std::string_view utf8, const std::string& locale) {
  if (!ProgramIsWindowsExe()) return locale.ends_with(".UTF-8") ? std::string(utf8) : Err(utf8);
  if (locale.starts_with("hi_IN")) return std::string(utf8);
  if (!locale.starts_with("ja_JP")) return Err(utf8);
  std::string text;
  while (!utf8.empty()) {
    const DecodedPoint decoded = DecodeUtf8(utf8);
    utf8.remove_prefix(decoded.length);
    text += decoded.point < 0x80 ? std::string(1, static_cast<char>(decoded.point))
                                 : std::string(PlainLookAlike(decoded.point));
  }
  return text;
}

std::string CopyMadeNote(const std::string& copy, const std::string& locale) {
  return Err("Hinweis: pwmigrate hat die Kopie " + ProgramPath(copy) + " angelegt" +
                 std::string(kCopyKeeps),
             locale);
}

std::string CopyToBeMadeNote(const std::string& copy, const std::string& locale) {
  return Err(
      "Hinweis: Ein Lauf legt die Kopie " + ProgramPath(copy) + " an" + std::string(kCopyKeeps),
      locale);
}

}  // namespace pwmigrate::testing_support
