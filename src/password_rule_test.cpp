#include "password_rule.h"

#include <gtest/gtest.h>

#include <iomanip>

#include "os/code_page.h"
#include "tests/support/case_name.h"
#include "tests/support/code_pages.h"

namespace pwmigrate {
namespace {

using testing_support::kDoubleByteCodePage;
using testing_support::kSingleByteCodePage;
using testing_support::kUtf8CodePage;

struct ShortenCase {
  const char* name;
  const char* code_page;
  std::string stored;
  // nullopt: the bytes are no text of the set, which no cut could count.
  std::optional<std::string> expected;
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
  EXPECT_EQ(ShortenPassword(c.stored, *os::CodePageNamed(c.code_page)), c.expected);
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
        // A byte that starts no valid character: no text.
        ShortenCase{"UTF-8 stray bytes", kUtf8CodePage, "ab\xFC\xFC", std::nullopt},
        ShortenCase{"UTF-8 cut sequence", kUtf8CodePage, "ab\xE2\x82", std::nullopt},
        ShortenCase{"UTF-8 stray continuation", kUtf8CodePage, "a\xC3\xBC\x80", std::nullopt},
        ShortenCase{"UTF-8 overlong", kUtf8CodePage, "ab\xC0\xAFxy", std::nullopt},
        ShortenCase{"UTF-8 surrogate", kUtf8CodePage, "ab\xED\xA0\x80xy", std::nullopt},
        ShortenCase{"UTF-8 read from Windows-1252 bytes", kUtf8CodePage, "pwGr\xFC\xDF\x65",
                    std::nullopt},
        // Shift-JIS: a lead byte and its trail byte are one character; a lead
        // byte without a trail byte that fits is no text.
        ShortenCase{"double-byte characters", kDoubleByteCodePage, "x\x82\xA9\x82\xC8y",
                    "x\x82\xA9"},
        ShortenCase{"double-byte half-width katakana", kDoubleByteCodePage, "\xB1\xB2\xB3", "\xB1"},
        ShortenCase{"double-byte lead byte cut off", kDoubleByteCodePage, "abc\x82", std::nullopt},
        ShortenCase{"double-byte lead byte without its trail", kDoubleByteCodePage,
                    "a\x81\x7F\x62\x63", std::nullopt}),
    testing_support::NameField());

}  // namespace
}  // namespace pwmigrate
