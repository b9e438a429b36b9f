#include <gtest/gtest.h>

#include "errors.h"
#include "os/code_page.h"
#include "password_rule.h"

namespace pwmigrate::os {
namespace {

// Shift-JIS (932): a lead byte and its trail byte are one character.
TEST(CodePageWin32Test, DoubleByteCharactersCountAsOne) {
  const auto shift_jis = CodePageNamed("932");
  const std::string ka = "\x82\xA9", na = "\x82\xC8";  // two hiragana
  EXPECT_EQ(shift_jis->CharLength(ka), 2u);
  EXPECT_EQ(shift_jis->CharLength("a"), 1u);
  EXPECT_EQ(shift_jis->CharLength("\x82"), 1u);  // a lead byte cut off
  EXPECT_EQ(ShortenPassword(ka, *shift_jis), "");
  EXPECT_EQ(ShortenPassword("ab" + ka, *shift_jis), "a");
  EXPECT_EQ(ShortenPassword(ka + na + ka, *shift_jis), ka);
  EXPECT_EQ(ShortenPassword("x" + ka + na, *shift_jis), "x");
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
}

}  // namespace
}  // namespace pwmigrate::os
