#include "migration.h"

#include <gtest/gtest.h>

namespace pwmigrate {
namespace {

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
        ShortenCase{"C", "", ""}, ShortenCase{"C", "a", ""}, ShortenCase{"C", "ab", ""},
        ShortenCase{"C", "abc", "a"}, ShortenCase{"C", "geheim", "gehe"},
        ShortenCase{"C", "g\xFC\xE4x", "g\xFC"}, ShortenCase{"C", "\xC3\xBC\xC3\xBC", "\xC3\xBC"},
        ShortenCase{"C", std::string("a\0b\0", 4), std::string("a\0", 2)},
        // UTF-8: characters, not bytes.
        ShortenCase{"C.UTF-8", "\xC3\xBC", ""}, ShortenCase{"C.UTF-8", "ab\xC3\xBC", "a"},
        ShortenCase{"C.UTF-8", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC"},
        ShortenCase{"C.UTF-8", "x\xF0\x9F\x94\x91yz", "x\xF0\x9F\x94\x91"},
        // A byte that starts no valid character is a character of its own.
        ShortenCase{"C.UTF-8", "ab\xFC\xFC", "ab"}, ShortenCase{"C.UTF-8", "ab\xE2\x82", "ab"},
        ShortenCase{"C.UTF-8", "a\xC3\xBC\x80", "a"}));

}  // namespace
}  // namespace pwmigrate
