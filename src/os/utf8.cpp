#include "os/utf8.h"

namespace pwmigrate {
namespace {

bool IsSurrogate(char32_t point) { return point >= 0xD800 && point <= 0xDFFF; }

}  // namespace

DecodedPoint DecodeWtf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  char32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;  // no overlong forms
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 0};
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return {0, 0};
    point = (point << 6) | (byte(i) & 0x3Fu);
  }
  return {point, length};
}

DecodedPoint DecodeUtf8(std::string_view text) {
  const DecodedPoint decoded = DecodeWtf8(text);
  if (decoded.length == 0 || IsSurrogate(decoded.point)) return {0xFFFD, 1};
  return decoded;
}

void AppendWtf8(std::string& out, char32_t point) {
  const auto put = [&](char32_t value) {
    out += static_cast<char>(static_cast<unsigned char>(value));
  };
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

void AppendUtf8(std::string& out, char32_t point) {
  AppendWtf8(out, IsSurrogate(point) || point > 0x10FFFF ? char32_t{0xFFFD} : point);
}

}  // namespace pwmigrate
