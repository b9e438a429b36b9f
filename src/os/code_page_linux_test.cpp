/*
 * Checks what SystemCodePage makes of an LC_ALL value whose locale does not exist: a character set
 * named after the dot still counts, so two UTF-8 bytes are one character, while a name without one
 * throws. The variable must be set before the call.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "errors.h"
#include "os/code_page.h"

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

TEST(CodePagePosixTest, LocaleThatIsNotInstalledKeepsItsCharacterSet) {
  ScopedEnvironment locale("LC_ALL", "xx_NOWHERE.UTF-8");
  EXPECT_EQ(SystemCodePage()->CharLength("\xC3\xBC"), 2u);
}

TEST(CodePagePosixTest, UnknownCharacterSetFailsRatherThanGuessing) {
  ScopedEnvironment locale("LC_ALL", "xx_NOWHERE");
  EXPECT_THROW(SystemCodePage(), SystemError);
}

}  // namespace
}  // namespace pwmigrate::os
