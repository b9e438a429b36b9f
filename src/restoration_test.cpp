#include "restoration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "errors.h"
#include "tests/support/migration_copy_fixture.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate {
namespace {

using testing_support::ReadBytes;
using testing_support::WriteBytes;
using Strings = std::vector<std::string>;

// kSampleSettings as a run leaves it: anna's password cut, bob's too short to
// prove anything.
std::string Migrated(std::string text) {
  text.replace(text.find("geheim12"), 8, "geheim");
  return text;
}

struct OpenRestoration : OpenCopy {
  explicit OpenRestoration(const std::string& path) : OpenCopy(path) {}
  Restoration Plan() { return Restoration(target, copy, characters, patience); }
};

class RestorationTest : public MigrationCopyTest {};

// A restore keeps the file as it is now under a name of its own; where that
// name is taken (a restore in the same second, another file) it takes the
// next and leaves the other alone; with the file equal to the copy, byte for
// byte, it changes nothing.
TEST_F(RestorationTest, KeepsWhatItReplaces) {
  const std::string changed = Migrated(kSampleSettings) + "; changed\r\n";
  WriteBytes(copy_, kSampleSettings);
  for (const bool name_taken : {false, true}) {
    SCOPED_TRACE(name_taken ? "name taken" : "name free");
    WriteBytes(path_, changed);
    OpenRestoration open(path_);
    Restoration restoration = open.Plan();
    const RestorePlan& plan = restoration.plan();
    EXPECT_FALSE(plan.equal);
    EXPECT_EQ(plan.copy_users, 2u);
    EXPECT_TRUE(plan.lost.empty());
    EXPECT_TRUE(plan.kept_name.starts_with("Quorvel.ini.vor-wiederherstellung-")) << plan.kept_name;
    const std::string taken = dir_.File(plan.kept_name);
    if (name_taken && !std::filesystem::exists(taken)) WriteBytes(taken, "another file");
    const std::string before = name_taken ? ReadBytes(taken) : std::string();
    restoration.Make(open.patience);
    const RestoreOutcome& outcome = restoration.outcome();
    EXPECT_TRUE(outcome.replaced);
    EXPECT_EQ(outcome.kept, name_taken ? plan.kept_name + "-2" : plan.kept_name);
    EXPECT_EQ(ReadBytes(path_), kSampleSettings);
    EXPECT_EQ(ReadBytes(dir_.File(outcome.kept)), changed);
    if (name_taken) {
      EXPECT_EQ(ReadBytes(taken), before);
    }
  }
  {
    OpenRestoration open(path_);
    EXPECT_TRUE(open.Plan().plan().equal);
  }
  // Of the copy's length, but other bytes: no equal file.
  std::string same_length = Migrated(kSampleSettings);
  same_length.replace(0, 1, ";;;");
  ASSERT_EQ(same_length.size(), kSampleSettings.size());
  WriteBytes(path_, same_length);
  OpenRestoration open(path_);
  EXPECT_FALSE(open.Plan().plan().equal);
}

// A restore that fails before the copy takes the file's place (the file made
// read-only after the plan) leaves the file as it was and removes what it
// kept, since the file is still what it kept.
TEST_F(RestorationTest, ThatFailsBeforeItsReplaceRemovesWhatItKept) {
  const std::string migrated = Migrated(kSampleSettings);
  WriteBytes(copy_, kSampleSettings);
  WriteBytes(path_, migrated);
  {
    OpenRestoration open(path_);
    Restoration restoration = open.Plan();
    std::filesystem::permissions(path_,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    try {
      restoration.Make(open.patience);
      ADD_FAILURE() << "made";
    } catch (const SystemError& e) {
      // (Windows may meet the permissions' other half first: a DACL that
      // differs.)
      EXPECT_FALSE(e.written()) << static_cast<int>(e.cause());
    }
    EXPECT_FALSE(restoration.outcome().replaced);
    EXPECT_FALSE(restoration.outcome().kept_remains);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(ReadBytes(path_), migrated);
  EXPECT_EQ(dir_.Names(), (Strings{"Quorvel.ini", "Quorvel.ini.vor-migration"}));
}

// What the restore loses, named truly: a password changed since the
// migration, a user added since, one removed since; never a user that was
// only migrated (anna, bob, fred).
TEST_F(RestorationTest, NamesWhatItLoses) {
  WriteBytes(
      copy_,
      "[users]\r\nanna=1\r\nbob=1\r\ncarl=1\r\nedith=1\r\nfred=1\r\n[user-anna]\r\n"
      "password=anna1234\r\n[user-bob]\r\npassword=bob12345\r\n[user-carl]\r\npassword="
      "carl1234\r\n[user-edith]\r\npassword=edith123\r\n[user-fred]\r\npassword=fred1234\r\n");
  WriteBytes(path_,
             "[users]\r\nanna=1\r\nbob=1\r\ncarl=1\r\ndora=1\r\nfred=1\r\n[user-anna]\r\n"
             "password=anna12\r\n[user-bob]\r\npassword=bob123\r\n[user-carl]\r\npassword=neu\r\n"
             "[user-dora]\r\npassword=dora1234\r\n[user-fred]\r\npassword=fred12\r\n");
  OpenRestoration open(path_);
  const RestorePlan plan = open.Plan().plan();
  ASSERT_EQ(plan.lost.size(), 3u);
  EXPECT_EQ(plan.lost[0].name.utf8, "carl");
  EXPECT_EQ(plan.lost[0].loss, RestorePlan::Loss::kChanged);
  EXPECT_EQ(plan.lost[1].name.utf8, "dora");
  EXPECT_EQ(plan.lost[1].loss, RestorePlan::Loss::kAdded);
  EXPECT_EQ(plan.lost[2].name.utf8, "edith");
  EXPECT_EQ(plan.lost[2].loss, RestorePlan::Loss::kRemoved);
}

// Only a copy of this very file is put back: a whole settings file with
// users, from which the file descends by the run's evidence.
TEST_F(RestorationTest, RefusesACopyThatIsNoRecordOfTheFile) {
  const std::string migrated = Migrated(kSampleSettings);
  struct Refused {
    const char* name;
    std::string file;
    std::string copy;
    Cause cause;
  };
  std::string nul = "[users]\r\nanna=1\r\n[user-anna]\r\npassword=ab";
  nul += '\0';
  for (const Refused& refused :
       {Refused{"empty", migrated, "", Cause::kCopyNoSettingsFile},
        Refused{"a NUL byte", migrated, nul + "c\r\n", Cause::kCopyNoSettingsFile},
        Refused{"big-endian", migrated, std::string("\xFE\xFF\0[", 4), Cause::kCopyNoSettingsFile},
        Refused{"no users", migrated, "[user-anna]\r\npassword=x\r\n", Cause::kCopyNoSettingsFile},
        Refused{"another file's users", migrated, "[users]\r\nzoe=1\r\n", Cause::kCopySharesNoUser},
        // Cut short: the users listed, their sections gone.
        Refused{"truncated", migrated, kSampleSettings.substr(0, 40), Cause::kCopyNotWhole},
        // Nothing migrated from it: a copy of the file, changed since.
        Refused{"no user cut", kSampleSettings + "; changed\r\n", kSampleSettings,
                Cause::kCopyNotARecord},
        // Another folder's copy that shares a user name only.
        Refused{"another folder's", migrated,
                "[users]\r\nanna=1\r\n[user-anna]\r\npassword=other123\r\n",
                Cause::kCopyNotARecord},
        // One user cut, two changed since: not more evidence than change.
        Refused{"more changed than cut",
                "[users]\r\na=1\r\nb=1\r\nc=1\r\n[user-a]\r\npassword=aaaa11\r\n[user-b]\r\n"
                "password=neu1\r\n[user-c]\r\npassword=neu2\r\n",
                "[users]\r\na=1\r\nb=1\r\nc=1\r\n[user-a]\r\npassword=aaaa1122\r\n[user-b]\r\n"
                "password=bbbb1122\r\n[user-c]\r\npassword=cccc1122\r\n",
                Cause::kCopyNotARecord}}) {
    SCOPED_TRACE(refused.name);
    WriteBytes(path_, refused.file);
    WriteBytes(copy_, refused.copy);
    {
      OpenRestoration open(path_);
      try {
        open.Plan();
        ADD_FAILURE() << "planned";
      } catch (const ContentError& e) {
        EXPECT_EQ(e.cause(), refused.cause);
      }
    }
    EXPECT_EQ(ReadBytes(path_), refused.file);
    EXPECT_EQ(dir_.Names(), (Strings{"Quorvel.ini", "Quorvel.ini.vor-migration"}));
  }
}

// A user the copy lists without a section is whole where the run gave it
// an empty password, as it does.
TEST_F(RestorationTest, TakesACopyWhoseUserHadNoSection) {
  WriteBytes(copy_, "[users]\r\nanna=1\r\nghost=1\r\n[user-anna]\r\npassword=anna1234\r\n");
  WriteBytes(path_,
             "[users]\r\nanna=1\r\nghost=1\r\n[user-anna]\r\npassword=anna12\r\n[user-ghost]\r\n"
             "password=\r\n");
  OpenRestoration open(path_);
  EXPECT_FALSE(open.Plan().plan().equal);
}

}  // namespace
}  // namespace pwmigrate
