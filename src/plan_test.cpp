/*
 * Checks MakePlan against a table of file and record texts, going through real files. Each row is
 * written to disk, opened as settings with an optional record, and the plan that comes back is
 * flattened into short strings and compared with the row's list. Rows whose file no longer fits
 * the record take the other path: MakePlan has to throw, and the catch block checks the error's
 * cause and related file.
 */
#include "plan.h"

#include <gtest/gtest.h>

#include <optional>

#include "errors.h"
#include "settings/settings_file_test_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate {
namespace {

using testing_support::WriteBytes;

struct PlanCase {
  const char* name;
  std::string now;                    // the file's users and passwords, as lines after [users]
  std::optional<std::string> record;  // the record's, or none
  // Each user's step: "name=new password" to cut, "name" for cut already;
  // empty when the file changed since the record.
  std::vector<std::string> expected;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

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

TEST_P(Plans, DecideEachUserBeforeAnyWrite) {
  const PlanCase& c = GetParam();
  WriteBytes(path_, c.now);
  if (c.record) WriteBytes(path_ + ".vor-migration", *c.record);
  OpenSettings open(path_);
  const std::optional<SettingsText> record = open.settings.ReadRecord(open.patience);
  // Stops the case when the record read does not match the row, since the plan would then be made
  // by the wrong rules.
  ASSERT_EQ(record.has_value(), c.record.has_value());
  try {
    const Plan plan = MakePlan(open.settings, record ? &*record : nullptr);
    std::vector<std::string> steps;
    for (const UserStep& user : plan.users) {
      EXPECT_EQ(user.section, "user-" + user.name);
      steps.push_back(user.cut ? user.name + "=" + user.password : user.name);
    }
    // This also guards the rows that expect an error: each row lists at least one user, so a plan
    // that comes back has steps and differs from the empty list.
    EXPECT_EQ(steps, c.expected);
  } catch (const ContentError& e) {
    EXPECT_EQ(e.cause(), Cause::kChangedSinceRecord);
    EXPECT_TRUE(e.related().ends_with("Quorvel.ini.vor-migration")) << e.related();
    EXPECT_TRUE(c.expected.empty()) << "changed at " << e.subject();
  }
}

// In these rows the cut drops the last two characters: abcd becomes ab, xy becomes empty, and a
// missing password counts as empty. With abcd in the record, abcd now is cut to ab, ab is left
// alone, and the empty text that a second cut would leave matches neither. One such user fails the
// whole plan, even beside a user that fits.
INSTANTIATE_TEST_SUITE_P(
    Table, Plans,
    testing::Values(
        PlanCase{"no record: every user is cut",
                 File({{"a", "abcd"}, {"b", "xy"}, {"c", std::nullopt}}),
                 std::nullopt,
                 {"a=ab", "b=", "c="}},
        PlanCase{"a name listed twice is one user",
                 "[users]\nA=1\na=1\n[user-a]\npassword=abcd\n",
                 std::nullopt,
                 {"A=ab"}},
        PlanCase{"equal to the record: still to be cut",
                 File({{"a", "abcd"}}),
                 File({{"a", "abcd"}}),
                 {"a=ab"}},
        PlanCase{"equal to the record's cut: cut already",
                 File({{"a", "ab"}, {"b", "wxyz"}}),
                 File({{"a", "abcd"}, {"b", "wxyz"}}),
                 {"a", "b=wx"}},
        PlanCase{"neither: changed since the record",
                 File({{"a", "abcd"}, {"b", "other"}}),
                 File({{"a", "abcd"}, {"b", "wxyz"}}),
                 {}},
        PlanCase{
            "cut twice: changed since the record", File({{"a", ""}}), File({{"a", "abcd"}}), {}},
        PlanCase{"a user the record does not list",
                 File({{"a", "abcd"}, {"new", "pw"}}),
                 File({{"a", "abcd"}}),
                 {}},
        PlanCase{"the record's names match without regard to case",
                 File({{"Anna", "ab"}}),
                 "[users]\nanna=1\n[user-ANNA]\npassword=abcd\n",
                 {"Anna"}},
        // Empty in the record matches both: cut where the key is there,
        // written where it is not.
        PlanCase{"empty in the record, the key there", File({{"a", ""}}), File({{"a", ""}}), {"a"}},
        PlanCase{"empty in the record, no section",
                 File({{"a", std::nullopt}}),
                 File({{"a", std::nullopt}}),
                 {"a="}},
        PlanCase{"empty in the record, a password now",
                 File({{"a", "xy"}}),
                 File({{"a", std::nullopt}}),
                 {}}),
    testing_support::NameField());

}  // namespace
}  // namespace pwmigrate
