#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/exceptions.h"
#include "settings/ini_file_test_fixture.h"

namespace pwmigrate {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

TEST_F(IniFileTest, MissingFileReadsEmptyAndIsNotCreated) {
  TIniFile ini(path_);
  TStringList keys = {"stale"};
  ini.ListKeys("users", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(ini.ReadValue("user-x", "password", "dflt"), "dflt");
  EXPECT_TRUE(dir_.Names().empty());
}

TEST_F(IniFileTest, ReadsAndWritesOnlyTheOneValue) {
  WriteBytes(path_, kSampleSettings);
  TIniFile ini(path_);
  TStringList keys;
  ini.ListKeys("users", keys);
  EXPECT_EQ(keys, (TStringList{"anna", "bob"}));
  EXPECT_EQ(ini.ReadValue("user-anna", "password", ""), "geheim12");
  EXPECT_EQ(ini.ReadValue("user-bob", "password", ""), "  x  ");

  ini.WriteValue("user-anna", "password", "geheim");
  ini.WriteValue("user-bob", "password", "  ");
  ini.WriteValue("user-carl", "password", "");
  EXPECT_EQ(ReadBytes(path_),
            "; Quorvel settings\r\n[users]\r\nanna=1\r\nbob = 1\r\n\r\n[user-anna]\r\n"
            "name = Anna\r\npassword = geheim\r\n[user-bob]\r\npassword=\"  \"\r\n"
            "[user-carl]\r\npassword=\r\n");
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"Quorvel.ini"});
  // A fresh object reads what was written.
  EXPECT_EQ(TIniFile(path_).ReadValue("user-bob", "password", "?"), "  ");
}

TEST_F(IniFileTest, SeesChangesMadeByOthers) {
  WriteBytes(path_, "[user-a]\npassword=one\n");
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadValue("user-a", "password", ""), "one");
  WriteBytes(path_, "[user-a]\npassword=three\n");
  EXPECT_EQ(ini.ReadValue("user-a", "password", ""), "three");
  fs::remove(path_);
  EXPECT_EQ(ini.ReadValue("user-a", "password", "gone"), "gone");
}

TEST_F(IniFileTest, RefusesNamesAndValuesTheFileCannotHold) {
  WriteBytes(path_, kSampleSettings);
  TIniFile ini(path_);
  for (const auto& [section, value] : std::vector<std::pair<std::string, std::string>>{
           {"user-a]b", "x"}, {"user-anna", "x\r\n[admin]"}}) {
    try {
      ini.WriteValue(section, "password", value);
      ADD_FAILURE() << section;
    } catch (const EIniFileException& e) {
      EXPECT_EQ(e.what(), "In " + path_ + " kann nicht geschrieben werden");
    }
  }
  EXPECT_EQ(ReadBytes(path_), kSampleSettings);
}

TEST_F(IniFileTest, ReadOnlyFileIsRefusedEvenForAdministrators) {
  WriteBytes(path_, kSampleSettings);
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_THROW(TIniFile(path_).WriteValue("user-anna", "password", "geheim"), EIniFileException);
  EXPECT_EQ(ReadBytes(path_), kSampleSettings);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"Quorvel.ini"});
}

TEST_F(IniFileTest, FilesThatCannotBeReadRaiseInsteadOfReadingEmpty) {
  const auto expect_raise = [&] {
    TIniFile ini(path_);
    TStringList keys;
    EXPECT_THROW(ini.ListKeys("users", keys), EIniFileException);
    EXPECT_THROW(ini.ReadValue("user-a", "password", ""), EIniFileException);
    EXPECT_THROW(ini.WriteValue("user-a", "password", ""), EIniFileException);
  };
  fs::create_directory(path_);
  expect_raise();
  fs::remove(path_);

  WriteBytes(path_, std::string("\xFF\xFE[\0u\0", 6));
  expect_raise();
  EXPECT_EQ(ReadBytes(path_), std::string("\xFF\xFE[\0u\0", 6));
}

}  // namespace
}  // namespace pwmigrate
