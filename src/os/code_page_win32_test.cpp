#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "os/code_page.h"
#include "os/system_error.h"

namespace pwmigrate::os {
namespace {

// Shift-JIS (932): a lead byte and its trail byte are one character.
TEST(CodePageWin32Test, DoubleByteCharactersCountAsOne) {
  const auto shift_jis = CodePageNamed("932");
  const std::string ka = "\x82\xA9", na = "\x82\xC8";  // two hiragana
  EXPECT_EQ(shift_jis->CharLength(ka), 2u);
  EXPECT_EQ(shift_jis->CharLength("a"), 1u);
  EXPECT_EQ(shift_jis->CharLength("\x82"), std::nullopt);  // a lead byte cut off
  // (What the cut makes of such characters: the password rule's table.)
  EXPECT_EQ(shift_jis->CharLength(ka + na), 2u);
  EXPECT_EQ(shift_jis->CharLength(na + "x"), 2u);
}

// Each multi-byte code page that can be an ANSI code page reads bytes as Windows
// converts them: what MultiByteToWideChar refuses (with the one flag that
// UTF-8 allows) is no text, and so is, in a double-byte code page, a
// character whose bytes do not come back from WideCharToMultiByte.
TEST(CodePageWin32Test, MultiByteCodePagesCountOnlyTheirText) {
  const struct {
    const char* code_page;
    std::string bytes;
    std::optional<std::size_t> length;
  } rows[] = {
      {"65001", "\xC3\xBC", 2},
      {"65001", "\xFC\xDF\x65", std::nullopt},  // "üße" in Windows-1252
      {"65001", "\xDF\x65", std::nullopt},
      {"932", "\xFA\x5C", 2},
      // NEC's spelling of the IBM character that 932 writes as FA 5C.
      {"932", "\xED\x40", std::nullopt},
      {"936", "\x81\x40", 2},
      {"936", "\x81", std::nullopt},
      {"949", "\xB0\xA1", 2},
      {"949", "\xB0 ", std::nullopt},
      {"950", "\xA4\x40", 2},
      {"950", "\xA4", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.code_page) + ": " + row.bytes);
    EXPECT_EQ(CodePageNamed(row.code_page)->CharLength(row.bytes), row.length);
  }
}

// What the tool shows of a path never has the prefix that the calls get.
TEST(CodePageWin32Test, PathsAreShownWithoutTheLongPathPrefix) {
  EXPECT_EQ(DisplayPath("\\\\?\\C:\\Quorvel\\Quorvel.ini").utf8, "C:\\Quorvel\\Quorvel.ini");
  EXPECT_EQ(DisplayPath("\\\\?\\UNC\\server\\share\\Quorvel.ini").bytes,
            "\\\\server\\share\\Quorvel.ini");
  EXPECT_EQ(DisplayPath("C:\\Quorvel\\Quorvel.ini").bytes, "C:\\Quorvel\\Quorvel.ini");
  // A character the ANSI code page lacks is '?' in the bytes, itself in UTF-8.
  EXPECT_EQ(DisplayPath("C:\\\u0141\u00F3d\u017A").bytes,
            "C:\\?\xF3"
            "d?");
  EXPECT_EQ(DisplayPath("C:\\\u0141\u00F3d\u017A").utf8, "C:\\\u0141\u00F3d\u017A");
}

TEST(CodePageWin32Test, UnknownCodePageRaises) {
  EXPECT_THROW(CodePageNamed("4711"), SystemError);
  EXPECT_THROW(CodePageNamed("utf8"), SystemError);
  EXPECT_THROW(CodePageNamed("65000"), SystemError);  // UTF-7: no ANSI code page
}

}  // namespace
}  // namespace pwmigrate::os
