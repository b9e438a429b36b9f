// UTF-16 LE files for the tests, made apart from the tool's own transcoding.
#pragma once

#include <string>
#include <string_view>

namespace pwmigrate::testing_support {

// The code units as little-endian bytes.
inline std::string Utf16Le(std::u16string_view units) {
  std::string bytes;
  for (const char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// The code units of little-endian bytes; an odd last byte is left out.
inline std::u16string UnitsOf(std::string_view bytes) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                   static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  return units;
}

// A file of these units with the byte order mark first.
inline std::string Utf16LeFile(std::u16string_view units) { return "\xFF\xFE" + Utf16Le(units); }

// Text whose bytes are taken as Latin-1 characters (U+0000 to U+00FF).
inline std::u16string FromLatin1(std::string_view latin1) {
  std::u16string units;
  for (const char c : latin1) units += static_cast<char16_t>(static_cast<unsigned char>(c));
  return units;
}

// The same characters in UTF-8.
inline std::string Latin1ToUtf8(std::string_view latin1) {
  std::string utf8;
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

// WTF-8 from code units: a pair as one four-byte sequence, an unpaired
// surrogate as three bytes of its own.
inline std::string Utf16ToWtf8(std::u16string_view units) {
  std::string out;
  const auto put = [&](unsigned value) { out += static_cast<char>(value); };
  for (std::size_t i = 0; i < units.size(); ++i) {
    unsigned point = units[i];
    if (point >= 0xD800 && point <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00u);
    }
    if (point < 0x80) {
      put(point);
    } else if (point < 0x800) {
      put(0xC0 | (point >> 6));
      put(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      put(0xE0 | (point >> 12));
      put(0x80 | ((point >> 6) & 0x3F));
      put(0x80 | (point & 0x3F));
    } else {
      put(0xF0 | (point >> 18));
      put(0x80 | ((point >> 12) & 0x3F));
      put(0x80 | ((point >> 6) & 0x3F));
      put(0x80 | (point & 0x3F));
    }
  }
  return out;
}

// Code units from WTF-8 that Utf16ToWtf8 made.
inline std::u16string Wtf8ToUtf16(std::string_view wtf8) {
  std::u16string units;
  for (std::size_t i = 0; i < wtf8.size();) {
    const auto byte = [&](std::size_t k) {
      return static_cast<unsigned char>(wtf8[i + k]) & 0x3Fu;
    };
    const auto lead = static_cast<unsigned char>(wtf8[i]);
    unsigned point = lead;
    std::size_t length = 1;
    if (lead >= 0xF0) {
      point = ((lead & 0x07u) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
      length = 4;
    } else if (lead >= 0xE0) {
      point = ((lead & 0x0Fu) << 12) | (byte(1) << 6) | byte(2);
      length = 3;
    } else if (lead >= 0xC0) {
      point = ((lead & 0x1Fu) << 6) | byte(1);
      length = 2;
    }
    if (point >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(point);
    }
    i += length;
  }
  return units;
}

}  // namespace pwmigrate::testing_support
