#include "plan.h"

#include <gtest/gtest.h>

#include <optional>

#include "errors.h"
#include "os/code_page.h"
#include "tests/support/case_name.h"
#include "tests/support/code_pages.h"
#include "tests/support/settings_file_fixture.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate {
namespace {

using testing_support::WriteBytes;

struct PlanCase {
  const char* name;
  std::string now;                  // the file
  std::optional<std::string> copy;  // the copy beside it, or none
  // Each user's step: "name=new password" to cut, "name" for cut already,
  // "name?" not in the copy, "name!" another password than the copy's,
  // "name~set" the copy's cut in another character set;
  // empty when the run is refused, with this cause.
  std::vector<std::string> expected;
  Cause refused = Cause::kOther;
  std::optional<std::string> character_set = testing_support::kSingleByteCodePage;
  bool linux_only = false;  // a character set that only Linux can name
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

void PrintTo(Cause cause, std::ostream* os) { *os << "Cause " << static_cast<int>(cause); }

namespace {

// "[users]\nu=1\n[user-u]\npassword=p\n" for {"u", "p"}; a password of
// nullopt leaves the user without a section.
std::string File(std::vector<std::pair<std::string, std::optional<std::string>>> users) {
  // Two passes keep the names together under [users], before another section starts. {"a", "xy"}
  // and {"c", nullopt} give [users], a=1, c=1, [user-a], password=xy. An empty string, unlike
  // nullopt, still writes the section and the key.
  std::string text = "[users]\n";
  for (const auto& user : users) text += user.first + "=1\n";
  for (const auto& user : users) {
    if (user.second) text += "[user-" + user.first + "]\npassword=" + *user.second + "\n";
  }
  return text;
}

class Plans : public SettingsFileTest, public testing::WithParamInterface<PlanCase> {};

TEST_P(Plans, JudgeEachUserBeforeAnyWrite) {
  const PlanCase& c = GetParam();
  if (c.linux_only && !os::kCharacterSetCanBeNamed) {
    GTEST_SKIP() << "Windows names code pages by their numbers";
  }
  WriteBytes(path_, c.now);
  if (c.copy) WriteBytes(path_ + ".vor-migration", *c.copy);
  OpenSettings open(path_, c.character_set);
  const MigrationCopy copy(open.target, open.characters, open.patience);
  ASSERT_EQ(copy.exists(), c.copy.has_value());
  std::vector<std::string> steps;
  Cause refused = Cause::kOther;
  try {
    for (const UserStep& user : MakePlan(open.settings, copy).users) {
      EXPECT_EQ(user.section, "user-" + user.name);
      switch (user.judgement.verdict) {
        case Verdict::kToCut:
          steps.push_back(user.name + "=" + user.new_password);
          break;
        case Verdict::kAlreadyCut:
          steps.push_back(user.name);
          break;
        case Verdict::kNotInCopy:
          steps.push_back(user.name + "?");
          break;
        case Verdict::kOtherPassword:
          steps.push_back(user.name + "!");
          break;
        case Verdict::kCutInOtherSet:
          steps.push_back(user.name + "~" + user.judgement.other_set);
          break;
      }
    }
  } catch (const Error& e) {
    refused = e.cause();
  }
  EXPECT_EQ(steps, c.expected);
  EXPECT_EQ(refused, c.refused);
}

const std::string kMigrated = File({{"anna", "anna12"}, {"bernd", "bernd1"}});
const std::string kCopy = File({{"anna", "anna1234"}, {"bernd", "bernd123"}});

INSTANTIATE_TEST_SUITE_P(
    Table, Plans,
    testing::Values(
        PlanCase{"no copy: every user is cut",
                 File({{"a", "abcd"}, {"b", "xy"}, {"c", std::nullopt}}),
                 std::nullopt,
                 {"a=ab", "b=", "c="}},
        PlanCase{"a name listed twice is one user",
                 "[users]\nA=1\na=1\n[user-a]\npassword=abcd\n",
                 std::nullopt,
                 {"A=ab"}},
        PlanCase{
            "the copy's password: still to be cut", kCopy, kCopy, {"anna=anna12", "bernd=bernd1"}},
        PlanCase{"the copy's cut: cut already", kMigrated, kCopy, {"anna", "bernd"}},
        PlanCase{"a run that ended part-way",
                 File({{"anna", "anna12"}, {"bernd", "bernd123"}}),
                 kCopy,
                 {"anna", "bernd=bernd1"}},
        // After the migration: the product added a user, changed a password.
        PlanCase{"a user added after the migration is left as it is",
                 File({{"anna", "anna12"}, {"bernd", "bernd1"}, {"dora", "dora5678"}}),
                 kCopy,
                 {"anna", "bernd", "dora?"}},
        PlanCase{"a password changed after the migration is left as it is",
                 File({{"anna", "anna12"}, {"bernd", "neues-pw"}}),
                 kCopy,
                 {"anna", "bernd!"}},
        // The file descends from nothing the copy shows cut.
        PlanCase{"no user cut and one changed: refused",
                 File({{"anna", "anna1234"}, {"bernd", "neues-pw"}}),
                 kCopy,
                 {},
                 Cause::kCopyDoesNotFit},
        PlanCase{"another file's users: refused",
                 File({{"zoe", "zoe12345"}}),
                 kCopy,
                 {},
                 Cause::kCopyDoesNotFit},
        PlanCase{"cut twice is no cut of the copy's: refused",
                 File({{"anna", "anna"}}),
                 File({{"anna", "anna1234"}}),
                 {},
                 Cause::kCopyDoesNotFit},
        // Matches that prove nothing: an empty password, one that cuts to
        // empty, a user without a section.
        PlanCase{"a sectionless user proves no descent",
                 File({{"ghost", std::nullopt}, {"zoe", "zoe12345"}}),
                 File({{"ghost", std::nullopt}, {"anna", "anna1234"}}),
                 {},
                 Cause::kCopyDoesNotFit},
        PlanCase{"a short password cut proves no descent",
                 File({{"al", ""}, {"zoe", "zoe12345"}}),
                 File({{"al", "ab"}, {"bernd", "bernd123"}}),
                 {},
                 Cause::kCopyDoesNotFit},
        PlanCase{"every user explained, evidence or not",
                 File({{"al", ""}, {"ghost", std::nullopt}}),
                 File({{"al", "ab"}, {"ghost", std::nullopt}}),
                 {"al", "ghost="}},
        PlanCase{"empty in the copy, the key there", File({{"a", ""}}), File({{"a", ""}}), {"a"}},
        // Names compare as the reading rules compare them.
        PlanCase{"the copy's names match without regard to case",
                 File({{"Anna", "ab"}}),
                 "[users]\nanna=1\n[user-ANNA]\npassword=abcd\n",
                 {"Anna"}},
        PlanCase{"a name in capitals in both",
                 File({{"Bernd", "ab"}}),
                 File({{"Bernd", "abcd"}}),
                 {"Bernd"}},
        // The character set of the cut.
        PlanCase{"no text of the C locale's ASCII",
                 File({{"k", "K\xC3\xA4se\xE2\x82\xAC\xE2\x82\xAC"}}),
                 std::nullopt,
                 {},
                 Cause::kPasswordNotInCharacterSet,
                 "ANSI_X3.4-1968",
                 true},
        PlanCase{"a single-byte set cuts bytes",
                 File({{"k", "K\xE4se\x80\x80"}}),
                 std::nullopt,
                 {"k=K\xE4se"}},
        // Cut in UTF-8 before, judged by single bytes now: the cut differs,
        // so the user is left as it is, named with the set it was cut in,
        // never cut a second time nor called changed.
        PlanCase{"a rerun under another character set",
                 File({{"anna", "anna12"}, {"k", "K\xC3\xA4s"}}),
                 File({{"anna", "anna1234"}, {"k", "K\xC3\xA4se\xE2\x82\xAC"}}),
                 {"anna", std::string("k~") + testing_support::kUtf8CodePageName}},
        // Every user cut in another set: the file descends all the same.
        PlanCase{"every user cut under another character set",
                 File({{"k", "K\xC3\xA4s"}}),
                 File({{"k", "K\xC3\xA4se\xE2\x82\xAC"}}),
                 {std::string("k~") + testing_support::kUtf8CodePageName}},
        // A password set anew is no cut in any set.
        PlanCase{"a new password in no set's cut",
                 File({{"anna", "anna12"}, {"k", "neu12345"}}),
                 File({{"anna", "anna1234"}, {"k", "K\xC3\xA4se\xE2\x82\xAC"}}),
                 {"anna", "k!"}}),
    testing_support::NameField());

}  // namespace
}  // namespace pwmigrate
