// The engine against a second, plain reading of the rules
// (tests/support/reference_ini.h), on seeded random files that mix every
// construct the rules name: line ends, blanks, quotes, the byte order mark,
// NUL, empty names, duplicates, brackets and high bytes; as bytes of the code
// page, and as UTF-16 LE files with surrogate pairs and unpaired surrogates.
#include <gtest/gtest.h>

#include <random>

#include "settings/ini_document.h"
#include "settings/text_encoding.h"
#include "tests/support/joined_bytes.h"
#include "tests/support/reference_ini.h"
#include "tests/support/utf16.h"

namespace pwmigrate {
namespace {

using testing_support::ReferenceIni;
using testing_support::UnitsOf;
using testing_support::Utf16LeFile;
using testing_support::Utf16ReferenceIni;
using testing_support::Utf16ToWtf8;
using testing_support::Wtf8ToUtf16;
using Strings = std::vector<std::string>;

// Draws files from small fixed pools, so that names collide and odd constructs meet often. The
// seed repeats the same files for one build; another compiler or library may draw others, since
// the order of draws within one expression is left open.
class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  // Returns a reference into from, which must not be empty. A list made in the call itself lives
  // only to the end of that full expression, so the result has to be used or copied there.
  const std::string& Pick(const Strings& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random_)];
  }
  bool OneIn(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_) == 0; }

  std::string File() {
    // One file in eight starts with a byte order mark, which hides a '[' that follows it, as the
    // mark is no blank.
    std::string text = OneIn(8) ? "\xEF\xBB\xBF" : "";
    const int lines = std::uniform_int_distribution<int>(0, 16)(random_);
    for (int i = 0; i < lines; ++i) {
      text += Line();
      // The last line goes without a line end half the time, which is the case where PlanValue
      // must add one first. Line ends are picked independently, so a "\r", an empty line and a
      // "\n" can come together as one CR LF.
      if (i + 1 < lines || OneIn(2)) text += Pick(kLineEnds);
    }
    return text;
  }

  // Of six equal chances one gives a header, two a key line and three junk. The kinds are only
  // intended ones: a key line with the name "[x" reads as a header.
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
  // The empty string is there twice, so a quarter of the picks add no blank.
  inline static const Strings kBlanks = {"", "", " ", "\t", "\v", "\f", "\x1A", " \v"};
  // \x01, \x02 and \x03 stand for characters beyond Latin-1 in a UTF-16 file
  // (Widen): a surrogate pair, an unpaired surrogate, a letter.
  inline static const Strings kNames = {"a", "B",  "user-x", "User-X", "p w",   "k",
                                        "",  "[x", "\xFC",   "\x01k",  "u\x02", "\x03"};
  // Blanks or quotes at both ends test what EncodeValue must wrap, and mismatched or lone quotes
  // what it must leave bare. The NUL value can be read but not written, as CanHold refuses it.
  inline static const Strings kValues = {
      "",      "v",    " v ",         "\"q\"", "'x'",
      "a=b",   ";c",   "\xFC",        "\"",    "'a\"",
      "\v",    "x\f",  "\"\"",        "a]b",   std::string("n\0l", 3),
      "p\x01", "\x02", "\x01\x02\x03"};
  // Not all of these are without effect: "#h=1", "=empty" and "]x=1" are key lines, and "[" opens
  // a section with an empty name.
  inline static const Strings kJunk = {
      "",  "  ", "; comment",       "#h=1", "no equals",           "=empty",
      "[", "\t", "\xEF\xBB\xBF[a]", "]x=1", std::string("\0=z", 3)};

 private:
  std::mt19937 random_;
};

// The bytes of old that the edit to new removed or replaced: everything
// between their common start and their common end.
template <typename Char>
std::basic_string_view<Char> ChangedPart(std::basic_string_view<Char> old_text,
                                         std::basic_string_view<Char> new_text) {
  std::size_t prefix = 0;
  while (prefix < old_text.size() && prefix < new_text.size() &&
         old_text[prefix] == new_text[prefix]) {
    ++prefix;
  }
  // The suffix may not reach into the prefix. From "aa" to "aaa" the prefix is 2 and leaves
  // nothing for the suffix, so the changed part is empty; otherwise both would count the same
  // bytes and the length below would wrap.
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
  // A name that no generated file holds, so that absent sections and keys are compared too, and
  // can be added.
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

    // Separate declarators are evaluated in order, so section, key and value are drawn in that
    // sequence.
    const std::string section = generator.Pick(names), key = generator.Pick(names),
                      value = generator.Pick(Generator::kValues);
    if (!IniDocument::CanHold(section, key, value)) continue;
    ++writes;
    // A second document takes the edit, and its text is then read by the reference and not by the
    // engine, so that a mistake in writing cannot be hidden by the same mistake in reading.
    IniDocument edited(text);
    edited.Apply(edited.PlanValue(section, key, value));
    const ReferenceIni after(edited.text());
    SCOPED_TRACE(section + "/" + key + " := " + testing::PrintToString(value) + " gives " +
                 testing::PrintToString(edited.text()));
    ASSERT_EQ(after.Value(section, key), value);
    for (const std::string& s : names) {
      for (const std::string& k : names) {
        // Names are compared folded, because a write to "User-X" also changes what "user-x" reads.
        // Every other pair must read as before, or stay missing.
        if (ReferenceIni::Fold(s) == ReferenceIni::Fold(section) &&
            ReferenceIni::Fold(k) == ReferenceIni::Fold(key)) {
          continue;
        }
        ASSERT_EQ(after.Value(s, k), before.Value(s, k)) << s << "/" << k;
      }
    }
    // Only bytes of one line changed; anything else was added.
    ASSERT_EQ(ChangedPart<char>(text, edited.text()).find_first_of("\r\n"), std::string_view::npos);
  }
  // Guards against a test that passes because CanHold refused nearly every draw.
  EXPECT_GT(writes, 1000);
}

// A generated text as the code units of a UTF-16 file: its bytes as Latin-1
// characters, but for the three that stand for more.
std::u16string Widen(std::string_view bytes) {
  std::u16string units;
  for (const char c : bytes) {
    switch (c) {
      case '\x01':
        // Takes two code units, a high and a low surrogate.
        units += u"\U0001F511";
        break;
      case '\x02':
        units += static_cast<char16_t>(0xD800);
        // Stays unpaired whatever follows: the one low surrogate made here comes right after its
        // own high one.
        break;
      case '\x03':
        units += u"\u0141";
        break;
      default:
        // Through unsigned char, since a signed char would turn the byte 0xFC into 0xFFFC instead
        // of 0x00FC.
        units += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
  }
  return units;
}

// Brings the engine's names back to code units, the form in which the reference gives them.
std::vector<std::u16string> Wide(const Strings& wtf8) {
  std::vector<std::u16string> wide;
  for (const std::string& text : wtf8) wide.push_back(Wtf8ToUtf16(text));
  return wide;
}

TEST(IniDocumentDifferentialTest, EngineReadsAndWritesUtf16AsTheReference) {
  Generator generator(20261216);
  Strings names = Generator::kNames;
  names.push_back("missing");
  int writes = 0;
  for (int round = 0; round < 1500; ++round) {
    const std::u16string units = Widen(generator.File());
    // One file in four gets a stray last byte, which makes its length odd; it belongs to no code
    // unit, so the reference never sees it, but the written file must still end with it.
    const std::string odd = generator.OneIn(4) ? "x" : "";
    const std::string bytes = Utf16LeFile(units) + odd;
    SCOPED_TRACE(testing::PrintToString(bytes));
    FileText file(bytes);
    // Moves the text out of file, which is used afterwards only to encode the pieces.
    const IniDocument document(std::move(file.text()));
    const Utf16ReferenceIni before(units);
    for (const std::string& section : names) {
      const std::u16string wide_section = Widen(section);
      ASSERT_EQ(Wide(document.KeyNames(Utf16ToWtf8(wide_section))), before.KeyNames(wide_section))
          << section;
      for (const std::string& key : names) {
        const std::optional<std::string> value =
            document.Value(Utf16ToWtf8(wide_section), Utf16ToWtf8(Widen(key)));
        // A missing value stays nullopt and is not turned into an empty string, so the comparison
        // tells the two apart.
        ASSERT_EQ(value ? std::optional(Wtf8ToUtf16(*value)) : std::nullopt,
                  before.Value(wide_section, Widen(key)))
            << section << "/" << key;
      }
    }

    const std::u16string section = Widen(generator.Pick(names)), key = Widen(generator.Pick(names)),
                         value = Widen(generator.Pick(Generator::kValues));
    if (!IniDocument::CanHold(Utf16ToWtf8(section), Utf16ToWtf8(key), Utf16ToWtf8(value))) {
      continue;
    }
    ++writes;
    // The edit is not applied here. The file is put together from the text before it, the inserted
    // bytes and the text after it, so the offsets of the plan are tested directly.
    const IniDocument::Edit edit =
        document.PlanValue(Utf16ToWtf8(section), Utf16ToWtf8(key), Utf16ToWtf8(value));
    const std::string_view text = document.text();
    // These are views into document and edit, both of which must stay unchanged until the pieces
    // are joined.
    const std::string_view pieces[] = {text.substr(0, edit.offset), edit.inserted,
                                       text.substr(edit.offset + edit.removed)};
    const std::string written = testing_support::Joined(file.Encode(pieces));
    ASSERT_TRUE(written.starts_with("\xFF\xFE") && written.ends_with(odd));
    // Skips the two bytes of the byte order mark, which units does not hold either, so that old
    // and new can be compared unit by unit.
    const std::u16string new_units = UnitsOf(std::string_view(written).substr(2));
    const Utf16ReferenceIni after(new_units);
    ASSERT_EQ(after.Value(section, key), value);
    for (const std::string& s : names) {
      for (const std::string& k : names) {
        if (Utf16ReferenceIni::Fold(Widen(s)) == Utf16ReferenceIni::Fold(section) &&
            Utf16ReferenceIni::Fold(Widen(k)) == Utf16ReferenceIni::Fold(key)) {
          continue;
        }
        ASSERT_EQ(after.Value(Widen(s), Widen(k)), before.Value(Widen(s), Widen(k)))
            << s << "/" << k;
      }
    }
    // Only code units of one line changed; anything else was added.
    ASSERT_EQ(ChangedPart<char16_t>(units, new_units).find_first_of(u"\r\n"),
              std::u16string_view::npos);
  }
  // As in the test above, enough draws must have been written for the checks to mean something;
  // half the rounds allow a lower bar.
  EXPECT_GT(writes, 500);
}

}  // namespace
}  // namespace pwmigrate
