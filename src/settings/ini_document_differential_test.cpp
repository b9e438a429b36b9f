// The engine against a second, plain reading of the rules
// (tests/support/reference_ini.h), on seeded random files that mix every
// construct the rules name: line ends, blanks, quotes, the byte order mark,
// NUL, empty names, duplicates, brackets and high bytes.
#include <gtest/gtest.h>

#include <random>

#include "settings/ini_document.h"
#include "tests/support/reference_ini.h"

namespace pwmigrate {
namespace {

using testing_support::ReferenceIni;
using Strings = std::vector<std::string>;

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  const std::string& Pick(const Strings& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random_)];
  }
  bool OneIn(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_) == 0; }

  std::string File() {
    std::string text = OneIn(8) ? "\xEF\xBB\xBF" : "";
    const int lines = std::uniform_int_distribution<int>(0, 16)(random_);
    for (int i = 0; i < lines; ++i) {
      text += Line();
      if (i + 1 < lines || OneIn(2)) text += Pick(kLineEnds);
    }
    return text;
  }

  std::string Line() {
    switch (std::uniform_int_distribution<int>(0, 5)(random_)) {
      case 0:
        return Pick(kBlanks) + "[" + Pick(kBlanks) + Pick(kNames) + Pick(kBlanks) +
               Pick({"]", "", "] tail", "]]"});
      case 1:
      case 2:
        return Pick(kBlanks) + Pick(kNames) + Pick(kBlanks) + "=" + Pick(kBlanks) + Pick(kValues) +
               Pick(kBlanks);
      default:
        return Pick(kJunk);
    }
  }

  inline static const Strings kLineEnds = {"\n", "\r\n", "\r"};
  inline static const Strings kBlanks = {"", "", " ", "\t", "\v", "\f", "\x1A", " \v"};
  inline static const Strings kNames = {"a", "B", "user-x", "User-X", "p w", "k", "", "[x", "\xFC"};
  inline static const Strings kValues = {"",    "v",   " v ",  "\"q\"", "'x'",
                                         "a=b", ";c",  "\xFC", "\"",    "'a\"",
                                         "\v",  "x\f", "\"\"", "a]b",   std::string("n\0l", 3)};
  inline static const Strings kJunk = {
      "",  "  ", "; comment",       "#h=1", "no equals",           "=empty",
      "[", "\t", "\xEF\xBB\xBF[a]", "]x=1", std::string("\0=z", 3)};

 private:
  std::mt19937 random_;
};

// The bytes of old that the edit to new removed or replaced: everything
// between their common start and their common end.
std::string_view ChangedPart(std::string_view old_text, std::string_view new_text) {
  std::size_t prefix = 0;
  while (prefix < old_text.size() && prefix < new_text.size() &&
         old_text[prefix] == new_text[prefix]) {
    ++prefix;
  }
  std::size_t suffix = 0;
  while (suffix < old_text.size() - prefix && suffix < new_text.size() - prefix &&
         old_text[old_text.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix]) {
    ++suffix;
  }
  return old_text.substr(prefix, old_text.size() - prefix - suffix);
}

TEST(IniDocumentDifferentialTest, EngineReadsAndWritesAsTheReference) {
  Generator generator(20261215);
  Strings names = Generator::kNames;
  names.push_back("missing");
  int writes = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = generator.File();
    SCOPED_TRACE(testing::PrintToString(text));
    const IniDocument document(text);
    const ReferenceIni before(text);
    for (const std::string& section : names) {
      ASSERT_EQ(document.KeyNames(section), before.KeyNames(section)) << section;
      for (const std::string& key : names) {
        ASSERT_EQ(document.Value(section, key), before.Value(section, key))
            << section << "/" << key;
      }
    }

    const std::string section = generator.Pick(names), key = generator.Pick(names),
                      value = generator.Pick(Generator::kValues);
    if (!IniDocument::CanHold(section, key, value)) continue;
    ++writes;
    IniDocument edited(text);
    edited.Apply(edited.PlanValue(section, key, value));
    const ReferenceIni after(edited.text());
    SCOPED_TRACE(section + "/" + key + " := " + testing::PrintToString(value) + " gives " +
                 testing::PrintToString(edited.text()));
    ASSERT_EQ(after.Value(section, key), value);
    for (const std::string& s : names) {
      for (const std::string& k : names) {
        if (ReferenceIni::Fold(s) == ReferenceIni::Fold(section) &&
            ReferenceIni::Fold(k) == ReferenceIni::Fold(key)) {
          continue;
        }
        ASSERT_EQ(after.Value(s, k), before.Value(s, k)) << s << "/" << k;
      }
    }
    // Only bytes of one line changed; anything else was added.
    ASSERT_EQ(ChangedPart(text, edited.text()).find_first_of("\r\n"), std::string_view::npos);
  }
  EXPECT_GT(writes, 1000);
}

}  // namespace
}  // namespace pwmigrate
