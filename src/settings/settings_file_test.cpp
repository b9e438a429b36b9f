#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "errors.h"
#include "tests/support/settings_file_fixture.h"
#include "tests/support/utf16.h"

namespace pwmigrate {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::Utf16LeFile;
using testing_support::WriteBytes;
using Strings = std::vector<std::string>;

TEST_F(SettingsFileTest, MissingFileReadsEmptyAndIsNotCreated) {
  OpenSettings open(path_);
  EXPECT_FALSE(open.settings.text().exists());
  EXPECT_EQ(open.settings.text().KeyNames("users"), Strings{});
  EXPECT_EQ(open.settings.text().Value("user-x", "password"), "");
  EXPECT_TRUE(dir_.Names().empty());
}

TEST_F(SettingsFileTest, ReadsAndWritesOnlyTheOneValue) {
  WriteBytes(path_, kSampleSettings);
  OpenSettings open(path_);
  const SettingsText& text = open.settings.text();
  EXPECT_EQ(text.KeyNames("users"), (Strings{"anna", "bob"}));
  EXPECT_EQ(text.Value("user-anna", "password"), "geheim12");
  EXPECT_EQ(text.Value("user-bob", "password"), "  x  ");

  open.Set("user-anna", "password", "geheim");
  open.Set("user-bob", "password", "  ");
  open.Set("user-carl", "password", "");
  EXPECT_EQ(ReadBytes(path_),
            "; Quorvel settings\r\n[users]\r\nanna=1\r\nbob = 1\r\n\r\n[user-anna]\r\n"
            "name = Anna\r\npassword = geheim\r\n[user-bob]\r\npassword=\"  \"\r\n"
            "[user-carl]\r\npassword=\r\n");
  // The object holds what it wrote.
  EXPECT_EQ(text.Value("user-bob", "password"), "  ");
  EXPECT_EQ(text.Value("user-carl", "password"), "");
}

// The file must be the one last read or written: a change by another program
// in between is refused, and nothing is written over it.
TEST_F(SettingsFileTest, RefusesAFileThatAnotherProgramChanged) {
  const auto refused = [&](OpenSettings& open) {
    try {
      open.Set("user-a", "password", "1");
      ADD_FAILURE() << "written";
    } catch (const SystemError& e) {
      EXPECT_EQ(e.cause(), Cause::kChangedDuringRun);
      EXPECT_EQ(e.path(), open.target.file());
    }
  };
  WriteBytes(path_, "[user-a]\npassword=one\n");
  {
    OpenSettings open(path_);
    open.Set("user-a", "password", "two");
    WriteBytes(path_, "[user-a]\npassword=three\n");
    refused(open);
    EXPECT_EQ(ReadBytes(path_), "[user-a]\npassword=three\n");
  }
  // Same size, in place, and the modification time set back.
  {
    OpenSettings open(path_);
    const auto time = fs::last_write_time(path_);
    WriteBytes(path_, "[user-a]\npassword=seven\n");
    fs::last_write_time(path_, time - std::chrono::seconds(10));
    refused(open);
    EXPECT_EQ(ReadBytes(path_), "[user-a]\npassword=seven\n");
  }
  // Removed.
  {
    OpenSettings open(path_);
    fs::remove(path_);
    refused(open);
  }
  EXPECT_TRUE(dir_.Names().empty());
}

TEST_F(SettingsFileTest, RefusesNamesAndValuesTheFileCannotHold) {
  WriteBytes(path_, kSampleSettings);
  OpenSettings open(path_);
  for (const auto& [section, value] : std::vector<std::pair<std::string, std::string>>{
           {"user-a]b", "x"}, {"user-anna", "x\r\n[admin]"}}) {
    try {
      open.Set(section, "password", value);
      ADD_FAILURE() << section;
    } catch (const ContentError& e) {
      EXPECT_EQ(e.cause(), Cause::kNameCannotBeSection);
      EXPECT_EQ(e.path(), open.target.file());
    }
  }
  EXPECT_EQ(ReadBytes(path_), kSampleSettings);
}

TEST_F(SettingsFileTest, ReadOnlyFileIsRefusedEvenForAdministrators) {
  WriteBytes(path_, kSampleSettings);
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  {
    OpenSettings open(path_);
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        if (attempt == 0) {
          open.settings.CheckWritable(open.patience);
        } else {
          open.Set("user-anna", "password", "geheim");
        }
        ADD_FAILURE() << "not refused";
      } catch (const SystemError& e) {
        EXPECT_EQ(e.cause(), Cause::kReadOnly);
        EXPECT_EQ(e.path(), open.target.file());
      }
    }
  }
  EXPECT_EQ(ReadBytes(path_), kSampleSettings);
  EXPECT_EQ(dir_.Names(), Strings{"Quorvel.ini"});
}

TEST_F(SettingsFileTest, FilesThatCannotBeReadRaiseInsteadOfReadingEmpty) {
  fs::create_directory(path_);
  EXPECT_THROW(OpenSettings open(path_), SystemError);
  fs::remove(path_);

  // UTF-16 big-endian, which the product's reader cannot read either.
  const std::string utf16be("\xFE\xFF\0[\0u", 6);
  WriteBytes(path_, utf16be);
  try {
    OpenSettings open(path_);
    ADD_FAILURE() << "read";
  } catch (const ContentError& e) {
    EXPECT_EQ(e.cause(), Cause::kBigEndianText);
  }
  EXPECT_EQ(ReadBytes(path_), utf16be);
}

// A UTF-16 LE file: its names and values are its characters (a surrogate pair
// is one), and a write changes only the value's code units; a new section
// comes in UTF-16 with the file's line end; an odd last byte stays.
TEST_F(SettingsFileTest, Utf16FileIsReadAndWrittenAsUtf16) {
  WriteBytes(path_, Utf16LeFile(u"[users]\nM\u00FCller=1\n\u0141\u00F3d\u017A=1\n"
                                u"[user-M\u00FCller]\npassword = \"ab\U0001F511\" \n") +
                        std::string(1, 'x'));
  OpenSettings open(path_);
  const SettingsText& text = open.settings.text();
  EXPECT_EQ(text.characters().Name(), "UTF-16");
  EXPECT_EQ(text.KeyNames("users"), (Strings{"M\u00FCller", "\u0141\u00F3d\u017A"}));
  EXPECT_EQ(text.Value("user-m\u00FCller", "password"), "ab\U0001F511");

  open.Set("user-M\u00FCller", "password", "a");
  open.Set("user-\u0141\u00F3d\u017A", "password", "");
  EXPECT_EQ(ReadBytes(path_), Utf16LeFile(u"[users]\nM\u00FCller=1\n\u0141\u00F3d\u017A=1\n"
                                          u"[user-M\u00FCller]\npassword = \"a\" \n"
                                          u"[user-\u0141\u00F3d\u017A]\npassword=\n") +
                                  std::string(1, 'x'));
}

}  // namespace
}  // namespace pwmigrate
