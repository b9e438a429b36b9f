#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "errors.h"
#include "settings/settings_file_test_fixture.h"

namespace pwmigrate {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::WriteBytes;
using Strings = std::vector<std::string>;

TEST_F(SettingsFileTest, MissingFileReadsEmptyAndIsNotCreated) {
  SettingsFile settings(path_);
  EXPECT_EQ(settings.KeyNames("users"), Strings{});
  EXPECT_EQ(settings.Value("user-x", "password"), "");
  EXPECT_TRUE(dir_.Names().empty());
}

TEST_F(SettingsFileTest, ReadsAndWritesOnlyTheOneValue) {
  WriteBytes(path_, kSampleSettings);
  SettingsFile settings(path_);
  EXPECT_EQ(settings.KeyNames("users"), (Strings{"anna", "bob"}));
  EXPECT_EQ(settings.Value("user-anna", "password"), "geheim12");
  EXPECT_EQ(settings.Value("user-bob", "password"), "  x  ");

  settings.SetValue("user-anna", "password", "geheim");
  settings.SetValue("user-bob", "password", "  ");
  settings.SetValue("user-carl", "password", "");
  EXPECT_EQ(ReadBytes(path_),
            "; Quorvel settings\r\n[users]\r\nanna=1\r\nbob = 1\r\n\r\n[user-anna]\r\n"
            "name = Anna\r\npassword = geheim\r\n[user-bob]\r\npassword=\"  \"\r\n"
            "[user-carl]\r\npassword=\r\n");
  EXPECT_EQ(dir_.Names(), Strings{"Quorvel.ini"});
  // The object and a fresh one read what was written.
  EXPECT_EQ(settings.Value("user-bob", "password"), "  ");
  EXPECT_EQ(settings.Value("user-carl", "password"), "");
  EXPECT_EQ(SettingsFile(path_).Value("user-bob", "password"), "  ");
}

TEST_F(SettingsFileTest, SeesChangesMadeByOthers) {
  WriteBytes(path_, "[user-a]\npassword=one\n");
  SettingsFile settings(path_);
  EXPECT_EQ(settings.Value("user-a", "password"), "one");
  WriteBytes(path_, "[user-a]\npassword=three\n");
  EXPECT_EQ(settings.Value("user-a", "password"), "three");

  // Same size, and the modification time set back: the file is still seen
  // to have changed, by its new identity or its time.
  const auto time = fs::last_write_time(path_);
  WriteBytes(path_, "[user-a]\npassword=seven\n");
  fs::last_write_time(path_, time - std::chrono::seconds(10));
  EXPECT_EQ(settings.Value("user-a", "password"), "seven");

  // A change between a read and a write is kept: the write edits the new text.
  WriteBytes(path_, "[user-a]\npassword=eight\nname=x\n");
  settings.SetValue("user-a", "password", "8");
  EXPECT_EQ(ReadBytes(path_), "[user-a]\npassword=8\nname=x\n");

  fs::remove(path_);
  EXPECT_EQ(settings.Value("user-a", "password"), "");
}

TEST_F(SettingsFileTest, RefusesNamesAndValuesTheFileCannotHold) {
  WriteBytes(path_, kSampleSettings);
  SettingsFile settings(path_);
  for (const auto& [section, value] : std::vector<std::pair<std::string, std::string>>{
           {"user-a]b", "x"}, {"user-anna", "x\r\n[admin]"}}) {
    try {
      settings.SetValue(section, "password", value);
      ADD_FAILURE() << section;
    } catch (const SettingsError& e) {
      EXPECT_EQ(e.what(), "In " + path_ + " kann nicht geschrieben werden");
      EXPECT_EQ(e.path(), path_);
    }
  }
  EXPECT_EQ(ReadBytes(path_), kSampleSettings);
}

TEST_F(SettingsFileTest, ReadOnlyFileIsRefusedEvenForAdministrators) {
  WriteBytes(path_, kSampleSettings);
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  try {
    SettingsFile(path_).SetValue("user-anna", "password", "geheim");
    ADD_FAILURE() << "written";
  } catch (const SettingsError& e) {
    EXPECT_EQ(e.what(), "In " + path_ + " kann nicht geschrieben werden");
    EXPECT_TRUE(e.cause() == Cause::kReadOnly);
    ASSERT_NE(e.system(), nullptr);
    EXPECT_NE(e.system()->code(), 0);
  }
  EXPECT_EQ(ReadBytes(path_), kSampleSettings);
  EXPECT_EQ(dir_.Names(), Strings{"Quorvel.ini"});
}

TEST_F(SettingsFileTest, FilesThatCannotBeReadRaiseInsteadOfReadingEmpty) {
  const auto expect_raise = [&] {
    SettingsFile settings(path_);
    EXPECT_THROW(settings.KeyNames("users"), SettingsError);
    EXPECT_THROW(settings.Value("user-a", "password"), SettingsError);
    EXPECT_THROW(settings.SetValue("user-a", "password", ""), SettingsError);
  };
  fs::create_directory(path_);
  expect_raise();
  fs::remove(path_);

  for (const std::string& utf16 :
       {std::string("\xFF\xFE[\0u\0", 6), std::string("\xFE\xFF\0[", 4)}) {
    WriteBytes(path_, utf16);
    expect_raise();
    EXPECT_EQ(ReadBytes(path_), utf16);
  }
}

}  // namespace
}  // namespace pwmigrate
