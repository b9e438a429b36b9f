#include "settings/text_encoding.h"

#include <stdexcept>

#include "os/utf8.h"

namespace pwmigrate {
namespace {

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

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
      const DecodedPoint sequence = DecodeWtf8(piece.substr(pos));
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
    const DecodedPoint sequence = DecodeWtf8(wtf8.substr(pos));
    points += sequence.length == 0 ? U'\uFFFD' : sequence.point;
    pos += sequence.length == 0 ? 1 : sequence.length;
  }
  return points;
}

std::optional<std::size_t> Utf16Characters::CharLength(std::string_view text) const {
  const std::size_t length = DecodeWtf8(text).length;
  return length == 0 ? 1 : length;
}

std::string Utf16Characters::ToUtf8(std::string_view text) const {
  std::string utf8;
  for (const char32_t point : CodePoints(text)) AppendUtf8(utf8, point);
  return utf8;
}

}  // namespace pwmigrate
