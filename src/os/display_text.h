// What the operator reads, in the two forms the tool writes it: the bytes
// that standard output carries to a file or a pipe (the tool's words in
// Windows-1252, as the product's dialogue has them; names and paths as the
// system holds them), and the same text as UTF-8, which a console shows in
// its own characters and standard error carries in the system's.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace pwmigrate {

struct DisplayText {
  // The tool's own words, written as UTF-8 in the source.
  DisplayText(std::string_view words);  // NOLINT(google-explicit-constructor): lines read so
  DisplayText(const char* words) : DisplayText(std::string_view(words)) {}
  DisplayText(const std::string& words) : DisplayText(std::string_view(words)) {}
  DisplayText(std::string bytes_as_stored, std::string as_utf8)
      : bytes(std::move(bytes_as_stored)), utf8(std::move(as_utf8)) {}

  std::string bytes;
  std::string utf8;

  // Both forms joined. A friend, so that only a DisplayText on either side
  // makes strings one.
  friend DisplayText operator+(const DisplayText& left, const DisplayText& right) {
    return {left.bytes + right.bytes, left.utf8 + right.utf8};
  }
};

// UTF-8 as Windows-1252 bytes; '?' for a character that Windows-1252 lacks
// and for bytes that are no UTF-8.
std::string Windows1252FromUtf8(std::string_view utf8);

// Bytes of no known character set as UTF-8: ASCII as it is, every other byte
// U+FFFD.
std::string Utf8FromUnknown(std::string_view bytes);

// text with every byte that starts no well-formed UTF-8 sequence as U+FFFD.
std::string ValidUtf8(std::string_view text);

// What a character set that lacks the character shows instead: a plain
// look-alike for the letters of German texts ("ae" for "ä", "ss" for "ß",
// "EUR" for "€", straight quotes and dashes), '?' for anything else.
std::string_view PlainLookAlike(char32_t point);

}  // namespace pwmigrate
