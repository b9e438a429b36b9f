#include "settings/ini_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/exceptions.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate {
namespace {

namespace fs = std::filesystem;
using testing_support::DropRootPrivileges;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

const std::string kSample =
    "; Quorvel settings\r\n"
    "[users]\r\n"
    "anna=1\r\n"
    "bob = 1\r\n"
    "\r\n"
    "[user-anna]\r\n"
    "name = Anna\r\n"
    "password = geheim12\r\n"
    "[user-bob]\r\n"
    "password=\"  x  \"\r\n";

class IniFileTest : public testing::Test {
 protected:
  TempDir dir_;
  std::string path_ = dir_.File("Quorvel.ini");
};

TEST_F(IniFileTest, MissingFileReadsEmptyAndIsNotCreated) {
  TIniFile ini(path_);
  TStringList keys = {"stale"};
  ini.ListKeys("users", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(ini.ReadValue("user-x", "password", "dflt"), "dflt");
  EXPECT_TRUE(dir_.Names().empty());
}

TEST_F(IniFileTest, ReadsAndWritesOnlyTheOneValue) {
  WriteBytes(path_, kSample);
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

TEST_F(IniFileTest, KeepsPermissionsOwnerAndLink) {
  const std::string real = dir_.File("real.ini");
  WriteBytes(real, "[user-a]\npassword=abc\n");
  fs::permissions(real, fs::perms(0640));
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(real.c_str(), 1234, 5678), 0);
  }
  fs::create_symlink("real.ini", path_);

  TIniFile(path_).WriteValue("user-a", "password", "a");

  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(ReadBytes(real), "[user-a]\npassword=a\n");
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 5678u);
  }
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"Quorvel.ini", "real.ini"}));
}

TEST_F(IniFileTest, RefusesNamesAndValuesTheFileCannotHold) {
  WriteBytes(path_, kSample);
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
  EXPECT_EQ(ReadBytes(path_), kSample);
}

// Each case leaves the original byte-identical and no temporary file behind.
TEST_F(IniFileTest, FailedWritesChangeNothing) {
  struct Case {
    const char* what;
    void (*prepare)(const TempDir& dir, const std::string& path);
    void (*in_child)();
  };
  const std::vector<Case> cases = {
      {"read-only file, even for root",
       [](const TempDir&, const std::string& path) { fs::permissions(path, fs::perms(0444)); },
       [] {}},
      {"no write permission for the user",
       [](const TempDir& dir, const std::string& path) {
         fs::permissions(dir.path(), fs::perms(0777));
         fs::permissions(path, fs::perms(0644));
       },
       DropRootPrivileges},
      {"folder where no temporary file can be made",
       [](const TempDir& dir, const std::string& path) {
         fs::permissions(dir.path(), fs::perms(0755));
         fs::permissions(path, fs::perms(0666));
       },
       DropRootPrivileges},
      {"disk full while writing", [](const TempDir&, const std::string&) {},
       [] {
         std::signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{16, 16};
         ::setrlimit(RLIMIT_FSIZE, &limit);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path_, kSample);
    c.prepare(dir_, path_);
    const auto mode = fs::status(path_).permissions();
    EXPECT_EXIT(
        {
          c.in_child();
          try {
            TIniFile(path_).WriteValue("user-anna", "password", "geheim");
          } catch (const EIniFileException&) {
            std::exit(0);
          }
          std::exit(1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadBytes(path_), kSample);
    EXPECT_EQ(fs::status(path_).permissions(), mode);
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"Quorvel.ini"});
    fs::permissions(dir_.path(), fs::perms(0700));
    fs::permissions(path_, fs::perms(0644));
  }
}

TEST_F(IniFileTest, FilesThatCannotBeReadRaiseInsteadOfReadingEmpty) {
  const auto expect_raise = [&] {
    TIniFile ini(path_);
    TStringList keys;
    EXPECT_THROW(ini.ListKeys("users", keys), EIniFileException);
    EXPECT_THROW(ini.ReadValue("user-a", "password", ""), EIniFileException);
  };
  fs::create_directory(path_);
  expect_raise();
  fs::remove(path_);

  WriteBytes(path_, std::string("\xFF\xFE[\0u\0", 6));
  expect_raise();

  WriteBytes(path_, kSample);
  fs::permissions(path_, fs::perms(0600));
  fs::permissions(dir_.path(), fs::perms(0755));
  EXPECT_EXIT(
      {
        DropRootPrivileges();
        TStringList keys;
        try {
          TIniFile(path_).ListKeys("users", keys);
        } catch (const EIniFileException&) {
          std::exit(0);
        }
        std::exit(1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pwmigrate
