#include "migration.h"

#include <gtest/gtest.h>

#include "tests/support/code_pages.h"

namespace pwmigrate {
namespace {

using testing_support::kSingleByteCodePage;
using testing_support::kUtf8CodePage;

struct ShortenCase {
  const char* code_page;
  std::string stored;
  std::string expected;
};

class PasswordRule : public testing::TestWithParam<ShortenCase> {};

TEST_P(PasswordRule, DropsTheLastTwoCharacters) {
  const ShortenCase& c = GetParam();
  EXPECT_EQ(ShortenPassword(c.stored, *CodePageNamed(c.code_page)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasswordRule,
    testing::Values(
        // A single-byte code page drops two bytes; short values become empty.
        ShortenCase{kSingleByteCodePage, "", ""}, ShortenCase{kSingleByteCodePage, "a", ""},
        ShortenCase{kSingleByteCodePage, "ab", ""}, ShortenCase{kSingleByteCodePage, "abc", "a"},
        ShortenCase{kSingleByteCodePage, "geheim", "gehe"},
        ShortenCase{kSingleByteCodePage, "g\xFC\xE4x", "g\xFC"},
        ShortenCase{kSingleByteCodePage, "\xC3\xBC\xC3\xBC", "\xC3\xBC"},
        ShortenCase{kSingleByteCodePage, std::string("a\0b\0", 4), std::string("a\0", 2)},
        // UTF-8: characters, not bytes.
        ShortenCase{kUtf8CodePage, "\xC3\xBC", ""}, ShortenCase{kUtf8CodePage, "ab\xC3\xBC", "a"},
        ShortenCase{kUtf8CodePage, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC"},
        ShortenCase{kUtf8CodePage, "x\xF0\x9F\x94\x91yz", "x\xF0\x9F\x94\x91"},
        // A byte that starts no valid character is a character of its own.
        ShortenCase{kUtf8CodePage, "ab\xFC\xFC", "ab"},
        ShortenCase{kUtf8CodePage, "ab\xE2\x82", "ab"},
        ShortenCase{kUtf8CodePage, "a\xC3\xBC\x80", "a"}));

}  // namespace
}  // namespace pwmigrate
