// What only POSIX systems have: owners, permission bits for other users,
// symbolic links, and a file size limit that makes a disk look full.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/exceptions.h"
#include "settings/ini_file.h"
#include "settings/ini_file_test_fixture.h"

namespace pwmigrate {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

// Runs as an unprivileged user from here on when running as root, so that
// permission checks bind; only for throw-away child processes.
void DropRootPrivileges() {
  if (::geteuid() != 0) return;
  constexpr uid_t kNobody = 65534;
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
    std::abort();
  }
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

// Each case leaves the original byte-identical and no temporary file behind.
TEST_F(IniFileTest, FailedWritesChangeNothing) {
  struct Case {
    const char* what;
    void (*prepare)(const TempDir& dir, const std::string& path);
    void (*in_child)();
  };
  const std::vector<Case> cases = {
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
      {"owner that the user cannot give the new file",
       [](const TempDir& dir, const std::string& path) {
         fs::permissions(dir.path(), fs::perms(0777));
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
    // Acting as another user needs root.
    if (c.in_child == DropRootPrivileges && ::geteuid() != 0) continue;
    SCOPED_TRACE(c.what);
    WriteBytes(path_, kSampleSettings);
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
    EXPECT_EQ(ReadBytes(path_), kSampleSettings);
    EXPECT_EQ(fs::status(path_).permissions(), mode);
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"Quorvel.ini"});
    fs::permissions(dir_.path(), fs::perms(0700));
    fs::permissions(path_, fs::perms(0644));
  }
}

TEST_F(IniFileTest, FileTheUserMayNotReadRaises) {
  WriteBytes(path_, kSampleSettings);
  // Root reads anything: it tries as another user, to whom 0600 denies it.
  fs::permissions(path_, fs::perms(::geteuid() == 0 ? 0600 : 0000));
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
