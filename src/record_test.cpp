#include "record.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "errors.h"
#include "record_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate {
namespace {

using testing_support::ReadBytes;
using testing_support::WriteBytes;
using Strings = std::vector<std::string>;

// The copy holds the file's bytes as read, is made only before a write, and
// is never written over.
TEST_F(RecordTest, IsTheFileAsReadAndIsNeverWrittenOver) {
  WriteBytes(path_, kSampleSettings);
  {
    OpenRecord open(path_);
    EXPECT_FALSE(open.record.exists());
    open.record.Make(open.settings, open.patience);
    open.Set("user-anna", "password", "geheim");
    EXPECT_THROW(open.record.Make(open.settings, open.patience), std::logic_error);
    EXPECT_EQ(ReadBytes(copy_), kSampleSettings);
  }
  OpenRecord open(path_);
  ASSERT_TRUE(open.record.exists());
  try {
    open.record.Make(open.settings, open.patience);
    ADD_FAILURE() << "written over";
  } catch (const SystemError& e) {
    EXPECT_EQ(e.cause(), Cause::kNameTaken);
  }
  EXPECT_EQ(ReadBytes(copy_), kSampleSettings);
}

// A restore keeps the file as it is now under a name of its own; where that
// name is taken (a restore in the same second, another file) it takes the
// next and leaves the other alone; with the file equal to the copy it
// changes nothing.
TEST_F(RecordTest, RestoreKeepsWhatItReplaces) {
  const std::string changed = kSampleSettings + "; changed\r\n";
  WriteBytes(copy_, kSampleSettings);
  for (const bool name_taken : {false, true}) {
    SCOPED_TRACE(name_taken ? "name taken" : "name free");
    WriteBytes(path_, changed);
    OpenRecord open(path_);
    const RestorePlan plan = open.record.PlanRestore(open.patience);
    EXPECT_FALSE(plan.equal);
    EXPECT_EQ(plan.copy_users, 2u);
    EXPECT_TRUE(plan.kept_name.starts_with("Quorvel.ini.vor-wiederherstellung-")) << plan.kept_name;
    const std::string taken = dir_.File(plan.kept_name);
    if (name_taken && !std::filesystem::exists(taken)) WriteBytes(taken, "another file");
    const std::string before = name_taken ? ReadBytes(taken) : std::string();
    const std::string kept = open.record.Restore(plan, open.patience);
    EXPECT_EQ(kept, name_taken ? plan.kept_name + "-2" : plan.kept_name);
    EXPECT_EQ(ReadBytes(path_), kSampleSettings);
    EXPECT_EQ(ReadBytes(dir_.File(kept)), changed);
    if (name_taken) {
      EXPECT_EQ(ReadBytes(taken), before);
    }
  }
  OpenRecord open(path_);
  EXPECT_TRUE(open.record.PlanRestore(open.patience).equal);
}

// A copy that is no settings file with users, or lists none of the file's
// users, is never put back.
TEST_F(RecordTest, RestoreRefusesACopyThatIsNoRecordOfTheFile) {
  WriteBytes(path_, kSampleSettings);
  struct Refused {
    std::string copy;
    Cause cause;
  };
  std::string nul = "[users]\r\nanna=1\r\n[user-anna]\r\npassword=ab";
  nul += '\0';
  for (const Refused& refused :
       {Refused{"", Cause::kCopyNoSettingsFile}, Refused{nul + "c\r\n", Cause::kCopyNoSettingsFile},
        Refused{std::string("\xFE\xFF\0[", 4), Cause::kCopyNoSettingsFile},
        Refused{"[user-anna]\r\npassword=x\r\n", Cause::kCopyNoSettingsFile},
        Refused{"[users]\r\nzoe=1\r\n", Cause::kCopySharesNoUser}}) {
    WriteBytes(copy_, refused.copy);
    OpenRecord open(path_);
    try {
      open.record.PlanRestore(open.patience);
      ADD_FAILURE() << refused.copy;
    } catch (const ContentError& e) {
      EXPECT_EQ(e.cause(), refused.cause) << refused.copy;
    }
  }
  EXPECT_EQ(ReadBytes(path_), kSampleSettings);
  EXPECT_EQ(dir_.Names(), (Strings{"Quorvel.ini", "Quorvel.ini.vor-migration"}));
}

}  // namespace
}  // namespace pwmigrate
