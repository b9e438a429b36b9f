#include "settings/text_encoding.h"

#include <gtest/gtest.h>

#include "password_rule.h"
#include "settings/ini_document.h"
#include "tests/support/case_name.h"
#include "tests/support/joined_bytes.h"
#include "tests/support/utf16.h"

namespace pwmigrate {
namespace {

using testing_support::Utf16Le;
using testing_support::Utf16ToWtf8;

struct Boundary {
  const char* name;
  std::u16string units;  // one character: a code point at a boundary of the forms, or a lone
                         // surrogate
};

void PrintTo(const Boundary& boundary, std::ostream* os) { *os << boundary.name; }

class Utf16Boundaries : public testing::TestWithParam<Boundary> {};

// Each boundary of UTF-8's forms and of UTF-16's pairs, in a value and at the
// very end of the file, with and without an odd last byte: the file's bytes
// come back unchanged, an edit changes only the value's code units, and the
// character is one character for the password rule.
TEST_P(Utf16Boundaries, RoundTripAndCountAsOneCharacter) {
  const std::u16string x = GetParam().units;
  for (const std::string odd : {"", "\x7F"}) {
    SCOPED_TRACE(odd.empty() ? "even" : "odd byte at the end");
    const std::string bytes =
        "\xFF\xFE" +
        Utf16Le(u"[user-a]\r\npassword=ab" + x + x + u"\r\nnote=" + x + u"\r\nlast=" + x) + odd;
    FileText file(bytes);
    ASSERT_EQ(file.encoding(), Encoding::kUtf16Le);
    const std::string_view whole[] = {file.text()};
    EXPECT_EQ(testing_support::Joined(file.Encode(whole)), bytes);

    IniDocument document(file.text());
    const std::string value = document.Value("user-a", "password").value();
    EXPECT_EQ(value, "ab" + Utf16ToWtf8(x + x));
    const Utf16Characters characters;
    EXPECT_EQ(ShortenPassword(value, characters), "ab");
    EXPECT_EQ(ShortenPassword(Utf16ToWtf8(x + x + x), characters), Utf16ToWtf8(x));

    const IniDocument::Edit edit = document.PlanValue("user-a", "password", Utf16ToWtf8(x));
    const std::string_view text = document.text();
    const std::string_view pieces[] = {text.substr(0, edit.offset), edit.inserted,
                                       text.substr(edit.offset + edit.removed)};
    EXPECT_EQ(testing_support::Joined(file.Encode(pieces)),
              "\xFF\xFE" +
                  Utf16Le(u"[user-a]\r\npassword=" + x + u"\r\nnote=" + x + u"\r\nlast=" + x) +
                  odd);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf16Boundaries,
    testing::Values(Boundary{"U+007F", u"\u007F"}, Boundary{"U+0080", u"\u0080"},
                    Boundary{"U+07FF", u"\u07FF"}, Boundary{"U+0800", u"\u0800"},
                    Boundary{"U+FFFF", u"\uFFFF"}, Boundary{"U+10000", u"\U00010000"},
                    Boundary{"U+10FFFF", u"\U0010FFFF"}, Boundary{"lone D800", {char16_t{0xD800}}},
                    Boundary{"lone DC00", {char16_t{0xDC00}}}),
    testing_support::NameField());

}  // namespace
}  // namespace pwmigrate
