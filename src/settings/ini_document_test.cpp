#include "settings/ini_document.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "settings/text_encoding.h"
#include "tests/support/case_name.h"
#include "tests/support/utf16.h"

namespace pwmigrate {
namespace {

using Strings = std::vector<std::string>;
using testing_support::FromLatin1;
using testing_support::Latin1ToUtf8;
using testing_support::NameField;
using testing_support::Utf16LeFile;

// The document after the edit that PlanValue makes, checking on the way that
// the edit's pieces (what the file gets) are the same text.
void SetValue(IniDocument& doc, std::string_view section, std::string_view key,
              std::string_view value) {
  const IniDocument::Edit edit = doc.PlanValue(section, key, value);
  const std::string_view text = doc.text();
  // The pieces are copied before Apply runs, because text is a view of the string that Apply
  // changes.
  const std::string pieces = std::string(text.substr(0, edit.offset)) + edit.inserted +
                             std::string(text.substr(edit.offset + edit.removed));
  doc.Apply(edit);
  EXPECT_EQ(doc.text(), pieces);
}

// An expected value of nullopt means that the section or key is not found, which differs from an
// empty value. The text is a std::string so that it can hold a NUL; section and key are plain C
// strings and cannot.
struct ReadCase {
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

class ReadingRules : public testing::TestWithParam<ReadCase> {};

// Each case as bytes of the code page, and as the same characters (its bytes
// taken as Latin-1) in a UTF-16 LE file, which the engine reads transcoded.
TEST_P(ReadingRules, ValueReadsAsTheProductReadsIt) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(IniDocument(c.text).Value(c.section, c.key), c.expected) << c.name;

  // FromLatin1 makes one character of each byte, so 0xE4 in a case becomes the letter U+00E4. In
  // UTF-8 that letter takes two bytes, which is why the section, the key and the expected value
  // are all converted before they are compared.
  FileText utf16(Utf16LeFile(FromLatin1(c.text)));
  // Stops the case if the file was not recognised as UTF-16 LE, since the comparison below would
  // then test something else.
  ASSERT_EQ(utf16.encoding(), Encoding::kUtf16Le);
  const std::optional<std::string> expected =
      c.expected ? std::optional(Latin1ToUtf8(*c.expected)) : std::nullopt;
  EXPECT_EQ(
      IniDocument(std::move(utf16.text())).Value(Latin1ToUtf8(c.section), Latin1ToUtf8(c.key)),
      expected)
      << c.name << " in UTF-16";
}

// Each row isolates one rule. In "[s]\nk=v\r\r\n" the first CR ends the key line and the CR LF
// ends an empty one, so v has no CR in it. A byte order mark directly before "[s]" makes 0xEF the
// first byte of the line, so there is no section and k is not found. In "first section wins" k
// stands only in the second [s], and the lookup does not go on to it. The NUL row gives its
// length, 10, to keep the bytes after the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadingRules,
    testing::Values(
        ReadCase{"LF", "[s]\nk=v\n", "s", "k", "v"},
        ReadCase{"CR LF is the line end", "[s]\r\nk=v\r\n", "s", "k", "v"},
        ReadCase{"a lone CR ends a line", "[s]\nk=a\rb=c\n", "s", "b", "c"},
        ReadCase{"CR before a header", "[t]\nk=1\r[s]\rk=v\r", "s", "k", "v"},
        ReadCase{"LF CR is two line ends", "[s]\n\rk=v\n\r", "s", "k", "v"},
        ReadCase{"CR CR LF is two line ends", "[s]\nk=v\r\r\n", "s", "k", "v"},
        ReadCase{"no final line end", "[s]\nk=v", "s", "k", "v"},
        ReadCase{"blanks around line, name, value", " \t[ s ]\t\n \tk \t= v w \t\n", "s", "k",
                 "v w"},
        ReadCase{"vertical tab, form feed, Ctrl-Z are blanks",
                 "\v[\f s\x1A]\v\n\f\x1Ak\v=\f v\x1A\v\n", "s", "k", "v"},
        ReadCase{"blanks before ';'", "[s]\n\v\f;k=v\n", "s", "k", std::nullopt},
        ReadCase{"quotes inside the new blanks", "[s]\nk=\v'\v'\f\n", "s", "k", "\v"},
        ReadCase{"byte order mark breaks a header on line 1", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k",
                 std::nullopt},
        ReadCase{"byte order mark leaves line 2 alone", "\xEF\xBB\xBF\n[s]\nk=v\n", "s", "k", "v"},
        ReadCase{"empty key name is a key", "[s]\n = v\n", "s", "", "v"},
        ReadCase{"';' line is a comment", "[s]\n ;k=v\n", "s", "k", std::nullopt},
        ReadCase{"'#' starts no comment", "[s]\n#k=v\n", "s", "#k", "v"},
        ReadCase{"';' later is value", "[s]\nk=v ; not a comment\n", "s", "k", "v ; not a comment"},
        ReadCase{"text after ']' ignored", "[s] junk\nk=v\n", "s", "k", "v"},
        ReadCase{"header without ']'", "[s\nk=v\n", "s", "k", "v"},
        ReadCase{"first '=' splits", "[s]\nk=a=b\n", "s", "k", "a=b"},
        ReadCase{"double quotes lose one pair", "[s]\nk=\" v \"\n", "s", "k", " v "},
        ReadCase{"single quotes lose one pair", "[s]\nk='\"v\"'\n", "s", "k", "\"v\""},
        ReadCase{"mixed quotes stay", "[s]\nk=\"v'\n", "s", "k", "\"v'"},
        ReadCase{"a lone quote stays", "[s]\nk=\"\n", "s", "k", "\""},
        ReadCase{"empty value", "[s]\nk=\n", "s", "k", ""},
        ReadCase{"no '=': no key", "[s]\nk\n", "s", "k", std::nullopt},
        ReadCase{"section case", "[UsEr-A]\nk=v\n", "user-a", "k", "v"},
        ReadCase{"key case", "[s]\nPassWord=v\n", "s", "PASSWORD", "v"},
        ReadCase{"non-ASCII case differs", "[s]\n\xC4=v\n", "s", "\xE4", std::nullopt},
        ReadCase{"first key wins", "[s]\nk=1\nk=2\n", "s", "k", "1"},
        ReadCase{"first section wins", "[s]\nx=1\n[s]\nk=2\n", "s", "k", std::nullopt},
        ReadCase{"lines before any section", "k=v\n[s]\n", "s", "k", std::nullopt},
        ReadCase{"missing section", "[s]\nk=v\n", "t", "k", std::nullopt},
        ReadCase{"empty file", "", "s", "k", std::nullopt},
        ReadCase{"NUL is a byte here", std::string("[s]\nk=a\0b\n", 10), "s", "k",
                 std::string("a\0b", 3)}),
    NameField());

TEST(IniDocumentTest, ListsKeyLinesOfFirstSectionInFileOrder) {
  const IniDocument doc(
      "top=1\n"
      "[users]\n"
      "Zoe=1\n"
      "; Hidden=1\n"
      "  anna = x\n"
      "no key here\n"
      "Zoe=again\n"
      "=empty name\n"
      "[other]\n"
      "Bob=1\n"
      "[USERS]\n"
      "Late=1\n");
  // The names keep the file's spelling and both Zoe lines count. The comment and the line without
  // '=' give nothing, "=empty name" gives an empty name, and Late is left out because [USERS] is a
  // second section of the same name.
  EXPECT_EQ(doc.KeyNames("users"), (Strings{"Zoe", "anna", "Zoe", ""}));
  EXPECT_EQ(doc.KeyNames("missing"), Strings{});
  EXPECT_EQ(IniDocument("").KeyNames("users"), Strings{});
}

TEST(IniDocumentTest, ListsWithoutCapOnTotalSize) {
  std::string text = "[users]\n";
  // This makes a section of about 144,000 bytes. The check on the last name shows that the end of
  // the list is whole, not just that the count is right.
  for (int i = 0; i < 5000; ++i) text += "user-with-a-long-name-" + std::to_string(i) + "=1\n";
  const Strings names = IniDocument(text).KeyNames("users");
  ASSERT_EQ(names.size(), 5000u);
  EXPECT_EQ(names.back(), "user-with-a-long-name-4999");
}

TEST(IniDocumentTest, ReadsLongValuesWhole) {
  const std::string value(100000, 'x');
  EXPECT_EQ(IniDocument("[s]\nk=" + value + "\n").Value("s", "k"), value);
}

// The expected result is the whole file, not the value alone, so a changed blank, comment or line
// end fails the case too.
struct WriteCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

class WritingRules : public testing::TestWithParam<WriteCase> {};

TEST_P(WritingRules, ChangesOnlyTheOneValue) {
  const WriteCase& c = GetParam();
  IniDocument doc(c.before);
  // PlanValue requires this, so a row that breaks it stops here instead of failing later with a
  // puzzling text.
  ASSERT_TRUE(IniDocument::CanHold(c.section, c.key, c.value));
  SetValue(doc, c.section, c.key, c.value);
  EXPECT_EQ(doc.text(), c.after) << c.name;
  // The first reading uses the edited document, whose section offsets Apply has moved; the next
  // one parses the written text from scratch. Both have to agree with the value.
  EXPECT_EQ(doc.Value(c.section, c.key), c.value) << c.name;
  EXPECT_EQ(IniDocument(doc.text()).Value(c.section, c.key), c.value) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WritingRules,
    testing::Values(
        WriteCase{"spacing, comments, CR LF and BOM stay",
                  "\xEF\xBB\xBF; head\r\n[User-A] ; c\r\n  Password  =  secret  \r\nx=1\r\n",
                  "user-a", "password", "secr",
                  "\xEF\xBB\xBF; head\r\n[User-A] ; c\r\n  Password  =  secr  \r\nx=1\r\n"},
        WriteCase{"quoted value keeps its quotes", "[s]\nk='abc'\n", "s", "k", "a", "[s]\nk='a'\n"},
        WriteCase{"empty value stays a key", "[s]\nk=abc\n", "s", "k", "", "[s]\nk=\n"},
        WriteCase{"first of duplicate keys", "[s]\nk=1\nk=2\n", "s", "k", "x", "[s]\nk=x\nk=2\n"},
        WriteCase{"first of duplicate sections", "[s]\nk=1\n[S]\nk=2\n", "s", "k", "x",
                  "[s]\nk=x\n[S]\nk=2\n"},
        WriteCase{"blanks get quotes", "[s]\nk=v\n", "s", "k", " v ", "[s]\nk=\" v \"\n"},
        WriteCase{"quote pair gets quotes", "[s]\nk=v\n", "s", "k", "'v'", "[s]\nk=\"'v'\"\n"},
        WriteCase{"missing key after last key line", "[s]\na=1\n\n; c\n[t]\n", "s", "k", "v",
                  "[s]\na=1\nk=v\n\n; c\n[t]\n"},
        WriteCase{"missing key in keyless section", "[s]\n; c\n[t]\n", "s", "k", "v",
                  "[s]\nk=v\n; c\n[t]\n"},
        WriteCase{"missing key, header is last line without end", "[s]", "s", "k", "v",
                  "[s]\r\nk=v"},
        WriteCase{"missing key, last line without end", "[s]\na=1", "s", "k", "v", "[s]\na=1\nk=v"},
        WriteCase{"missing section appended", "[s]\r\na=1\r\n", "t", "k", "v",
                  "[s]\r\na=1\r\n[t]\r\nk=v\r\n"},
        WriteCase{"missing section, no final line end", "[s]\na=1", "t", "k", "v",
                  "[s]\na=1\n[t]\nk=v\n"},
        WriteCase{"empty file gets CR LF", "", "s", "k", "v", "[s]\r\nk=v\r\n"},
        WriteCase{"BOM-only file: the header goes on line 2", "\xEF\xBB\xBF", "s", "k", "v",
                  "\xEF\xBB\xBF\r\n[s]\r\nk=v\r\n"},
        WriteCase{"CR alone is the file's line end", "[s]\ra=1\r[t]\r", "s", "k", "v",
                  "[s]\ra=1\rk=v\r[t]\r"},
        WriteCase{"new section after a last line ending in CR", "[s]\ra=1\r", "t", "k", "v",
                  "[s]\ra=1\r[t]\rk=v\r"},
        // A lone CR followed by that empty LF line would read as one CR LF.
        WriteCase{"CR file, added line before an LF line", "x\r[s]\n\n[t]\r", "s", "k", "v",
                  "x\r[s]\nk=v\r\n\n[t]\r"},
        WriteCase{"new key after an empty key name", "[s]\n=x\n", "s", "k", "v", "[s]\n=x\nk=v\n"},
        WriteCase{"new blanks at either end get quotes", "[s]\nk=x\n", "s", "k", "\va\x1A",
                  "[s]\nk=\"\va\x1A\"\n"},
        WriteCase{"form feed at the end gets quotes", "[s]\nk=x\n", "s", "k", "a\f",
                  "[s]\nk=\"a\f\"\n"},
        WriteCase{"empty value of blanks", "[s]\nk=   \n", "s", "k", "v", "[s]\nk=v   \n"}),
    NameField());

TEST(IniDocumentTest, RefusesWhatTheFormatCannotHold) {
  const std::string nul("a\0b", 3);
  struct Case {
    std::string section, key, value;
  };
  // Each row breaks one rule and is valid otherwise. The value "v\nk2=x" would end its line and
  // add a second key, "s]" would be cut short at its bracket, " s" and "k\t" would lose their
  // blanks on reading, and ";k" and "[k" would turn the key line into a comment or a header.
  for (const Case& c : std::vector<Case>{{"s\n", "k", "v"},
                                         {"s", "k\r", "v"},
                                         {"s", "k", "v\nk2=x"},
                                         {"s", "k", nul},
                                         {"s]", "k", "v"},
                                         {" s", "k", "v"},
                                         {"s", "", "v"},
                                         {"s", "a=b", "v"},
                                         {"s", "k\t", "v"},
                                         {"s", ";k", "v"},
                                         {"s", "[k", "v"}}) {
    EXPECT_FALSE(IniDocument::CanHold(c.section, c.key, c.value)) << c.section << "/" << c.key;
  }
  // An empty section name is allowed, since "[]" reads back as one, and so is '#', which starts no
  // comment. The value may hold quotes, brackets, '=' and ';', and the blanks at its ends are kept
  // by the quotes put around it.
  EXPECT_TRUE(IniDocument::CanHold("", "#k", "  ; \"x' = ] [ "));
}

TEST(IniDocumentTest, AwkwardValuesRoundTrip) {
  for (const std::string& value :
       {std::string(""), std::string(" "), std::string("\""), std::string("\"\""),
        std::string("''"), std::string("\"a'"), std::string("= ; [x] #"),
        std::string("\xFC\xE4\xC3\xBC"), std::string(5000, 'p'), std::string("\t x \t"),
        std::string("\v x \f"), std::string("\x1A")}) {
    // The three texts lead PlanValue through different branches: a bare value is replaced, a
    // quoted one keeps its quotes, and an empty text gains a section. Writing two quote characters
    // over "q" gives four in a row, of which reading takes off the outer pair.
    for (const std::string& before :
         {std::string("[s]\nk=old\n"), std::string("[s]\nk=\"q\"\n"), std::string("")}) {
      IniDocument doc(before);
      SetValue(doc, "s", "k", value);
      EXPECT_EQ(IniDocument(doc.text()).Value("s", "k"), value) << "[" << value << "]";
    }
  }
}

// True when `after` is `before` with one line edited in place, or with lines
// added and nothing else changed (a last line without a line end may gain one).
bool SameLinesButOne(const std::string& before, const std::string& after) {
  // Lines keep their line ends and are cut at LF only, so a CR LF stays with its line and a change
  // of line end shows up as a changed line.
  const auto split = [](const std::string& text) {
    Strings lines;
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t lf = text.find('\n', pos);
      const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
      lines.push_back(text.substr(pos, end - pos));
      pos = end;
    }
    return lines;
  };
  // An old line without LF also matches itself with a line end added, which happens when something
  // is appended after an unfinished last line.
  const auto same = [](const std::string& old_line, const std::string& new_line) {
    return new_line == old_line || (!old_line.ends_with('\n') &&
                                    (new_line == old_line + "\n" || new_line == old_line + "\r\n"));
  };
  const Strings old_lines = split(before), new_lines = split(after);
  // With the same number of lines nothing was added, so the lines are compared in pairs. No
  // difference at all is fine too, as the value written may be the one already there.
  if (old_lines.size() == new_lines.size()) {
    std::size_t edited = 0;
    for (std::size_t i = 0; i < old_lines.size(); ++i) edited += !same(old_lines[i], new_lines[i]);
    return edited <= 1;
  }
  // With lines added, every old line has to turn up in the new text in the old order. Taking the
  // earliest match for each is enough, because it leaves the most lines for those that follow.
  std::size_t j = 0;
  for (const std::string& line : old_lines) {
    while (j < new_lines.size() && !same(line, new_lines[j])) ++j;
    // One expression tests whether the search ran out and steps past the matched line, so that no
    // new line is used for two old ones.
    if (j++ == new_lines.size()) return false;
  }
  return true;
}

// Random files of valid and junk lines: after any write, that key reads back
// the value, every other key reads as before, and every other line stays.
TEST(IniDocumentTest, RandomFilesKeepEverythingButTheWrittenValue) {
  std::mt19937 random(20261215);
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  const std::vector<std::string> names = {"a", "B", "user-x", "User-X", "p w", "k"};
  const std::vector<std::string> values = {"", "v", " v ", "\"q\"", "'x'", "a=b", ";c", "\xFC"};
  // "#hash=1" and "=empty" are key lines, and "[" opens a section with an empty name, so the key
  // lines after it leave the section they seemed to be in.
  const std::vector<std::string> junk = {"",       "  ", "; comment", "#hash=1",     "no equals",
                                         "=empty", "[",  "\t",        "\xEF\xBB\xBF"};
  // SameLinesButOne cuts at LF only, so a lone CR added here would need a change there as well.
  const std::vector<std::string> eols = {"\n", "\r\n"};

  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int lines = std::uniform_int_distribution<int>(0, 14)(random);
    for (int i = 0; i < lines; ++i) {
      switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 0:
          text += " [" + pick(names) + "] ";
          break;
        case 1:
          text += pick(names) + " = " + pick(values);
          break;
        case 2:
          text += pick(names) + "=" + pick(values);
          break;
        default:
          text += pick(junk);
          break;
      }
      // The coin is tossed for the last line only; every line before it needs an end to stay
      // separate.
      if (i + 1 < lines || random() % 2 == 0) text += pick(eols);
    }
    const IniDocument before(text);
    // Keys are folded, so the six names give five and the map holds 25 entries. Both spellings of
    // user-x store into the same entry, with the same value.
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> old_values;
    for (const std::string& s : names) {
      for (const std::string& k : names)
        old_values[{FoldName(s), FoldName(k)}] = before.Value(s, k);
    }

    // CanHold is not asked here, because every name and value in these lists satisfies it. An
    // entry such as "[x" or an empty name would break the precondition of PlanValue when picked as
    // a key.
    const std::string section = pick(names), key = pick(names), value = pick(values);
    IniDocument after(text);
    SetValue(after, section, key, value);
    // Reading the written text anew leaves the offsets held by after out of the checks below.
    const IniDocument reread(after.text());

    SCOPED_TRACE(testing::Message() << "round " << round << "\n" << text);
    EXPECT_EQ(reread.Value(section, key), value);
    for (const auto& [names_pair, old] : old_values) {
      // The written key is left out by its folded name, which covers its other spelling as well.
      if (names_pair == std::pair(FoldName(section), FoldName(key))) continue;
      EXPECT_EQ(reread.Value(names_pair.first, names_pair.second), old);
    }
    EXPECT_TRUE(SameLinesButOne(text, after.text()));
  }
}

}  // namespace
}  // namespace pwmigrate
