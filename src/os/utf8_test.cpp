// The one codec's edges: what UTF-8 refuses and WTF-8 keeps (a surrogate),
// and what neither takes (overlong forms, past U+10FFFF, a cut sequence).
#include "os/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace pwmigrate {
namespace {

TEST(Utf8, DecodesOnlyWellFormedSequencesAndWtf8AlsoSurrogates) {
  const struct {
    std::string bytes;
    DecodedPoint wtf8;  // length 0: starts no sequence
    DecodedPoint utf8;
  } rows[] = {
      {"A", {U'A', 1}, {U'A', 1}},
      {"\xC3\xA4", {0xE4, 2}, {0xE4, 2}},
      {"\xED\x9F\xBF", {0xD7FF, 3}, {0xD7FF, 3}},
      {"\xED\xA0\x80", {0xD800, 3}, {0xFFFD, 1}},  // a lone surrogate
      {"\xED\xBF\xBF", {0xDFFF, 3}, {0xFFFD, 1}},
      {"\xF4\x8F\xBF\xBF", {0x10FFFF, 4}, {0x10FFFF, 4}},
      {"\xF4\x90\x80\x80", {0, 0}, {0xFFFD, 1}},  // past U+10FFFF
      {"\xC0\x80", {0, 0}, {0xFFFD, 1}},          // overlong
      {"\xE0\x9F\xBF", {0, 0}, {0xFFFD, 1}},      // overlong
      {"\xE2\x82", {0, 0}, {0xFFFD, 1}},          // cut short
      {"\x80", {0, 0}, {0xFFFD, 1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.bytes));
    const DecodedPoint wtf8 = DecodeWtf8(row.bytes);
    EXPECT_EQ(wtf8.length, row.wtf8.length);
    if (row.wtf8.length != 0) {
      EXPECT_EQ(wtf8.point, row.wtf8.point);
    }
    const DecodedPoint utf8 = DecodeUtf8(row.bytes);
    EXPECT_EQ(utf8.point, row.utf8.point);
    EXPECT_EQ(utf8.length, row.utf8.length);
  }
}

TEST(Utf8, EncodesASurrogateAsItselfInWtf8AndAsReplacementInUtf8) {
  const struct {
    char32_t point;
    std::string wtf8;
    std::string utf8;
  } rows[] = {
      {0x7F, "\x7F", "\x7F"},
      {0x80, "\xC2\x80", "\xC2\x80"},
      {0x7FF, "\xDF\xBF", "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80", "\xE0\xA0\x80"},
      {0xD800, "\xED\xA0\x80", "\xEF\xBF\xBD"},
      {0xDFFF, "\xED\xBF\xBF", "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<unsigned>(row.point));
    std::string wtf8, utf8;
    AppendWtf8(wtf8, row.point);
    AppendUtf8(utf8, row.point);
    EXPECT_EQ(wtf8, row.wtf8);
    EXPECT_EQ(utf8, row.utf8);
  }
  std::string past;
  AppendUtf8(past, 0x110000);
  EXPECT_EQ(past, "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace pwmigrate
