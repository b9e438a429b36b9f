#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "errors.h"
#include "settings/settings_file_test_fixture.h"
#include "tests/support/utf16.h"

namespace pwmigrate {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::Utf16LeFile;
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

  // UTF-16 big-endian, which the product's reader cannot read either.
  const std::string utf16be("\xFE\xFF\0[\0u", 6);
  WriteBytes(path_, utf16be);
  expect_raise();
  EXPECT_EQ(ReadBytes(path_), utf16be);
}

// A UTF-16 LE file: its names and values are its characters (a surrogate pair
// is one), and a write changes only the value's code units; a new section
// comes in UTF-16 with the file's line end; an odd last byte stays.
TEST_F(SettingsFileTest, Utf16FileIsReadAndWrittenAsUtf16) {
  WriteBytes(path_, Utf16LeFile(u"[users]\nM\u00FCller=1\n\u0141\u00F3d\u017A=1\n"
                                u"[user-M\u00FCller]\npassword = \"ab\U0001F511\" \n") +
                        std::string(1, 'x'));
  SettingsFile settings(path_);
  EXPECT_EQ(settings.encoding(), Encoding::kUtf16Le);
  EXPECT_EQ(settings.KeyNames("users"), (Strings{"M\u00FCller", "\u0141\u00F3d\u017A"}));
  EXPECT_EQ(settings.Value("user-m\u00FCller", "password"), "ab\U0001F511");

  settings.SetValue("user-M\u00FCller", "password", "a");
  settings.SetValue("user-\u0141\u00F3d\u017A", "password", "");
  EXPECT_EQ(ReadBytes(path_), Utf16LeFile(u"[users]\nM\u00FCller=1\n\u0141\u00F3d\u017A=1\n"
                                          u"[user-M\u00FCller]\npassword = \"a\" \n"
                                          u"[user-\u0141\u00F3d\u017A]\npassword=\n") +
                                  std::string(1, 'x'));
  EXPECT_EQ(SettingsFile(path_).Value("user-\u0141\u00F3d\u017A", "password"), "");
}

}  // namespace
}  // namespace pwmigrate
