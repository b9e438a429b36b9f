#include "settings/text_encoding.h"

#include <stdexcept>

#include "display_text.h"

namespace pwmigrate {
namespace {

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendWtf8(std::string& out, char32_t point) {
  const auto byte = [](char32_t value) {
    return static_cast<char>(static_cast<unsigned char>(value));
  };
  if (point < 0x80) {
    out += byte(point);
  } else if (point < 0x800) {
    out += byte(0xC0 | (point >> 6));
    out += byte(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += byte(0xE0 | (point >> 12));
    out += byte(0x80 | ((point >> 6) & 0x3F));
    out += byte(0x80 | (point & 0x3F));
  } else {
    out += byte(0xF0 | (point >> 18));
    out += byte(0x80 | ((point >> 12) & 0x3F));
    out += byte(0x80 | ((point >> 6) & 0x3F));
    out += byte(0x80 | (point & 0x3F));
  }
}

// The sequence at the start of text: its length and code point; length 0
// for a byte that starts none.
struct Sequence {
  std::size_t length = 0;
  char32_t point = 0;
};

Sequence SequenceAt(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t point = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) return {1, lead};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;  // no overlong forms; surrogates are allowed
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {};
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return {};
    point = (point << 6) | (byte(i) & 0x3F);
  }
  return {length, point};
}

}  // namespace

Encoding EncodingOf(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LeMark)) return Encoding::kUtf16Le;
  if (bytes.starts_with(kUtf16BeMark)) return Encoding::kUtf16Be;
  return Encoding::kCodePage;
}

FileText::FileText(std::string bytes) : encoding_(EncodingOf(bytes)) {
  if (encoding_ != Encoding::kUtf16Le) {
    text_ = std::move(bytes);
    return;
  }
  const std::string_view units = std::string_view(bytes).substr(kUtf16LeMark.size());
  const std::size_t count = units.size() / 2;
  if (units.size() % 2 != 0) odd_byte_.assign(1, units.back());
  const auto unit = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(units[2 * i]) |
                                 (static_cast<unsigned char>(units[2 * i + 1]) << 8));
  };
  text_.reserve(units.size());
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t first = unit(i);
    if (IsHighSurrogate(first) && i + 1 < count && IsLowSurrogate(unit(i + 1))) {
      AppendWtf8(text_, 0x10000 + ((first - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else {
      AppendWtf8(text_, first);
    }
  }
}

FileText::Bytes FileText::Encode(std::span<const std::string_view> pieces) const {
  Bytes bytes;
  if (encoding_ != Encoding::kUtf16Le) {
    bytes.views_.assign(pieces.begin(), pieces.end());
    return bytes;
  }
  bytes.owned_.emplace_back(kUtf16LeMark);
  for (const std::string_view piece : pieces) {
    std::string& units = bytes.owned_.emplace_back();
    units.reserve(piece.size() * 2);
    const auto put = [&](char32_t unit) {
      units += static_cast<char>(unit & 0xFF);
      units += static_cast<char>(unit >> 8);
    };
    for (std::size_t pos = 0; pos < piece.size();) {
      const Sequence sequence = SequenceAt(piece.substr(pos));
      // The engine's text is all WTF-8 that came from the file, or ASCII.
      if (sequence.length == 0) throw std::logic_error("a piece of UTF-16 text that is no WTF-8");
      if (sequence.point >= 0x10000) {
        put(0xD800 + ((sequence.point - 0x10000) >> 10));
        put(0xDC00 + ((sequence.point - 0x10000) & 0x3FF));
      } else {
        put(sequence.point);
      }
      pos += sequence.length;
    }
  }
  bytes.owned_.push_back(odd_byte_);
  bytes.views_.assign(bytes.owned_.begin(), bytes.owned_.end());
  return bytes;
}

std::u32string CodePoints(std::string_view wtf8) {
  std::u32string points;
  for (std::size_t pos = 0; pos < wtf8.size();) {
    const Sequence sequence = SequenceAt(wtf8.substr(pos));
    points += sequence.length == 0 ? U'\uFFFD' : sequence.point;
    pos += sequence.length == 0 ? 1 : sequence.length;
  }
  return points;
}

std::optional<std::size_t> Utf16Characters::CharLength(std::string_view text) const {
  const std::size_t length = SequenceAt(text).length;
  return length == 0 ? 1 : length;
}

std::string Utf16Characters::ToUtf8(std::string_view text) const {
  std::string utf8;
  for (const char32_t point : CodePoints(text)) AppendUtf8(utf8, point);
  return utf8;
}

}  // namespace pwmigrate
