#include "os/display_text.h"

#include "os/utf8.h"

namespace pwmigrate {
namespace {

// Windows-1252's characters in 0x80-0x9F; 0 where it has none.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char ToWindows1252(char32_t point) {
  if (point < 0x80 || (point >= 0xA0 && point <= 0xFF)) return static_cast<char>(point);
  for (unsigned i = 0; i < 32; ++i) {
    if (kHighControls[i] != 0 && kHighControls[i] == point) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

DisplayText::DisplayText(std::string_view words) : bytes(Windows1252FromUtf8(words)), utf8(words) {}

std::string Windows1252FromUtf8(std::string_view utf8) {
  std::string bytes;
  while (!utf8.empty()) {
    const DecodedPoint decoded = DecodeUtf8(utf8);
    bytes += ToWindows1252(decoded.point);
    utf8.remove_prefix(decoded.length);
  }
  return bytes;
}

std::string ValidUtf8(std::string_view text) {
  std::string utf8;
  while (!text.empty()) {
    const DecodedPoint decoded = DecodeUtf8(text);
    AppendUtf8(utf8, decoded.point);
    text.remove_prefix(decoded.length);
  }
  return utf8;
}

std::string_view PlainLookAlike(char32_t point) {
  switch (point) {
    case U'\u00E4':
      return "ae";
    case U'\u00F6':
      return "oe";
    case U'\u00FC':
      return "ue";
    case U'\u00C4':
      return "Ae";
    case U'\u00D6':
      return "Oe";
    case U'\u00DC':
      return "Ue";
    case U'\u00DF':
      return "ss";
    case U'\u20AC':
      return "EUR";
    case U'\u201E':
    case U'\u201C':
    case U'\u201D':
      return "\"";
    case U'\u201A':
    case U'\u2018':
    case U'\u2019':
      return "'";
    case U'\u2013':
    case U'\u2014':
      return "-";
    default:
      return "?";
  }
}

std::string Utf8FromUnknown(std::string_view bytes) {
  std::string utf8;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    AppendUtf8(utf8, byte < 0x80 ? char32_t{byte} : char32_t{0xFFFD});
  }
  return utf8;
}

}  // namespace pwmigrate
