// UTF-8, and WTF-8 (UTF-8 that also holds an unpaired surrogate, as a
// three-byte sequence), one code point at a time: what the UTF-16 files, the
// console and the shown texts all convert through.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pwmigrate {

// A code point and the length of the sequence it was read from.
struct DecodedPoint {
  char32_t point;
  std::size_t length;
};

// The WTF-8 sequence at the start of text: no overlong form, nothing above
// U+10FFFF, a surrogate allowed; length 0 for a byte that starts none.
DecodedPoint DecodeWtf8(std::string_view text);

// The UTF-8 sequence at the start of text; length 1 and U+FFFD for a byte
// that starts no well-formed sequence (a surrogate's among them).
DecodedPoint DecodeUtf8(std::string_view text);

// One code point as WTF-8: a surrogate as its own three bytes.
void AppendWtf8(std::string& out, char32_t point);

// One code point as UTF-8; a surrogate, or anything past U+10FFFF, becomes
// U+FFFD.
void AppendUtf8(std::string& out, char32_t point);

}  // namespace pwmigrate
