#include "password_rule.h"

#include <gtest/gtest.h>

#include <iomanip>

#include "os/code_page.h"
#include "tests/support/case_name.h"
#include "tests/support/code_pages.h"

namespace pwmigrate {
namespace {

using testing_support::kSingleByteCodePage;
using testing_support::kStrayBytesAreCharacters;
using testing_support::kUtf8CodePage;

struct ShortenCase {
  const char* name;
  const char* code_page;
  std::string stored;
  std::string expected;
  // Bytes that are no text of the set: cut as the Windows code pages count
  // them (expected), refused elsewhere.
  bool stray = false;
};

// Bytes as C escapes, so that a failing case reads as its text.
std::string Escaped(const std::string& bytes) {
  std::ostringstream out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out << c;
    } else {
      out << "\\x" << std::hex << std::uppercase << std::setw(2) << std::setfill('0')
          << static_cast<int>(byte);
    }
  }
  return out.str();
}

void PrintTo(const ShortenCase& c, std::ostream* os) {
  *os << c.name << " (" << c.code_page << ": \"" << Escaped(c.stored) << "\")";
}

class PasswordRule : public testing::TestWithParam<ShortenCase> {};

TEST_P(PasswordRule, DropsTheLastTwoCharacters) {
  const ShortenCase& c = GetParam();
  const std::optional<std::string> cut = ShortenPassword(c.stored, *os::CodePageNamed(c.code_page));
  if (c.stray && !kStrayBytesAreCharacters) {
    EXPECT_EQ(cut, std::nullopt);
  } else {
    EXPECT_EQ(cut, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasswordRule,
    testing::Values(
        // A single-byte code page drops two bytes; short values become empty.
        ShortenCase{"empty", kSingleByteCodePage, "", ""},
        ShortenCase{"one byte", kSingleByteCodePage, "a", ""},
        ShortenCase{"two bytes", kSingleByteCodePage, "ab", ""},
        ShortenCase{"three bytes", kSingleByteCodePage, "abc", "a"},
        ShortenCase{"six bytes", kSingleByteCodePage, "geheim", "gehe"},
        ShortenCase{"high bytes", kSingleByteCodePage, "g\xFC\xE4x", "g\xFC"},
        ShortenCase{"UTF-8 bytes counted singly", kSingleByteCodePage, "\xC3\xBC\xC3\xBC",
                    "\xC3\xBC"},
        ShortenCase{"NUL bytes", kSingleByteCodePage, std::string("a\0b\0", 4),
                    std::string("a\0", 2)},
        // UTF-8: characters, not bytes.
        ShortenCase{"UTF-8 one character", kUtf8CodePage, "\xC3\xBC", ""},
        ShortenCase{"UTF-8 two bytes of ASCII", kUtf8CodePage, "ab\xC3\xBC", "a"},
        ShortenCase{"UTF-8 three byte characters", kUtf8CodePage,
                    "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC"},
        ShortenCase{"UTF-8 four byte character kept", kUtf8CodePage, "x\xF0\x9F\x94\x91yz",
                    "x\xF0\x9F\x94\x91"},
        // A byte that starts no valid character: on Windows a character of its
        // own; elsewhere no text, which no cut could count.
        ShortenCase{"UTF-8 stray bytes", kUtf8CodePage, "ab\xFC\xFC", "ab", true},
        ShortenCase{"UTF-8 cut sequence", kUtf8CodePage, "ab\xE2\x82", "ab", true},
        ShortenCase{"UTF-8 stray continuation", kUtf8CodePage, "a\xC3\xBC\x80", "a", true},
        ShortenCase{"UTF-8 overlong", kUtf8CodePage, "ab\xC0\xAFxy", "ab\xC0\xAF", true}),
    testing_support::NameField());

}  // namespace
}  // namespace pwmigrate
