#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "os/code_page.h"
#include "os/system_error.h"

namespace pwmigrate::os {
namespace {

// Sets one environment variable for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    if (old_.empty()) {
      ::unsetenv(name_);
    } else {
      ::setenv(name_, old_.c_str(), 1);
    }
  }

 private:
  const char* name_;
  std::string old_;
};

// A locale that is not installed is read by the character set its name
// gives; one whose name gives none, or none that iconv knows, is not
// guessed at.
TEST(LocaleCharacterSet, IsTheOneItsNameGivesWhereItIsNotInstalled) {
  {
    ScopedEnvironment locale("LC_ALL", "xx_NOWHERE.UTF-8");
    EXPECT_EQ(SystemCodePage()->CharLength("\xC3\xBC"), 2u);
  }
  {
    ScopedEnvironment locale("LC_ALL", "xx_NOWHERE.ISO-8859-1@euro");
    EXPECT_EQ(SystemCodePage()->Name(), "ISO-8859-1");
  }
  // The cause says which set the name gave, if any.
  for (const auto& [name, named] :
       {std::pair{"xx_NOWHERE", ""}, std::pair{"xx_NOWHERE.NO-SUCH-SET@euro", "NO-SUCH-SET"}}) {
    ScopedEnvironment locale("LC_ALL", name);
    try {
      SystemCodePage();
      ADD_FAILURE() << name;
    } catch (const SystemError& e) {
      EXPECT_EQ(e.cause(), Cause::kLocaleMissing);
      EXPECT_EQ(e.subject(), named);
    }
  }
}

// The C locale's ASCII cuts no byte above 0x7F: it could be half of a
// character of the product's set.
TEST(LocaleCharacterSet, OfTheCLocaleRefusesHighBytes) {
  ScopedEnvironment locale("LC_ALL", "C");
  const std::unique_ptr<CodePage> ascii = SystemCodePage();
  EXPECT_EQ(ascii->CharLength("ab"), 1u);
  EXPECT_EQ(ascii->CharLength("\xE2\x82\xAC"), std::nullopt);
  EXPECT_EQ(ascii->CharLength("\xC3\xA4"), std::nullopt);
}

// Any set iconv knows, where ASCII is ASCII and no character depends on
// the ones before it; the others cannot be read as an INI file or cut.
TEST(NamedCharacterSet, IsOneTheFileCanBeReadIn) {
  EXPECT_EQ(CodePageNamed("WINDOWS-1252")->CharLength("\x80\x80"), 1u);
  EXPECT_EQ(CodePageNamed("SHIFT_JIS")->CharLength("\x82\xA9\x82\xC8"), 2u);
  EXPECT_EQ(CodePageNamed("WINDOWS-1252")->ToUtf8("K\xE4se\x80"), "K\u00E4se\u20AC");
  for (const char* name : {"NO-SUCH-SET", "UTF-16", "UTF-7", "ISO-2022-JP", "EBCDIC-US"}) {
    try {
      CodePageNamed(name);
      ADD_FAILURE() << name;
    } catch (const SystemError& e) {
      EXPECT_EQ(e.cause(), Cause::kUnknownCharacterSet) << name;
    }
  }
}

// Windows reads every byte of its single-byte code pages as a character,
// also those iconv leaves unassigned (0x81 of 1252 among them): each is cut
// as one byte, and shown as its letter or as '?', never refused.
TEST(NamedCharacterSet, WindowsSingleByteCodePagesCountEveryByte) {
  for (const char* name : {"WINDOWS-874", "WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1252",
                           "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1255", "WINDOWS-1256",
                           "WINDOWS-1257", "WINDOWS-1258", "cp1252", "MS-ANSI"}) {
    const std::unique_ptr<CodePage> code_page = CodePageNamed(name);
    for (int value = 0x80; value <= 0xFF; ++value) {
      const std::string byte(1, static_cast<char>(value));
      EXPECT_EQ(code_page->CharLength(byte + byte), 1u) << name << " " << value;
      const std::string shown = code_page->ToUtf8(byte);
      EXPECT_TRUE(shown == "?" || (shown.size() >= 2 && shown != "\uFFFD")) << name << " " << value;
    }
  }
  const std::unique_ptr<CodePage> western = CodePageNamed("WINDOWS-1252");
  EXPECT_EQ(western->ToUtf8("a\x81\x80"), "a?\u20AC");
}

}  // namespace
}  // namespace pwmigrate::os
