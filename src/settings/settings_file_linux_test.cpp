// What Linux has beyond the shared tests: owners, permission bits for other
// users, symbolic links, and a file size limit that makes a disk look full.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "errors.h"
#include "settings/settings_file.h"
#include "settings/settings_file_test_fixture.h"
#include "tests/support/case_name.h"

namespace pwmigrate {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

bool IsRoot() { return ::geteuid() == 0; }

// Runs as an unprivileged user from here on when running as root, so that
// permission checks bind; only for throw-away child processes.
void DropRootPrivileges() {
  if (!IsRoot()) return;
  constexpr uid_t kNobody = 65534;
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
    std::abort();
  }
}

TEST_F(SettingsFileTest, KeepsPermissionsAndLink) {
  const std::string real = dir_.File("real.ini");
  WriteBytes(real, "[user-a]\npassword=abc\n");
  fs::permissions(real, fs::perms(0640));
  fs::create_symlink("real.ini", path_);

  SettingsFile(path_).SetValue("user-a", "password", "a");

  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(ReadBytes(real), "[user-a]\npassword=a\n");
  EXPECT_EQ(fs::status(real).permissions(), fs::perms(0640));
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"Quorvel.ini", "real.ini"}));
}

TEST_F(SettingsFileTest, KeepsOwnerAndGroup) {
  if (!IsRoot()) GTEST_SKIP() << "giving a file to another owner needs root";
  WriteBytes(path_, "[user-a]\npassword=abc\n");
  ASSERT_EQ(::chown(path_.c_str(), 1234, 5678), 0);

  SettingsFile(path_).SetValue("user-a", "password", "a");

  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 1234u);
  EXPECT_EQ(info.st_gid, 5678u);
}

struct FailedWrite {
  const char* name;
  fs::perms folder;
  fs::perms file;
  bool as_other_user;  // the write runs as an unprivileged user
  void (*limit)();     // what else the writing process is given
};

void NoLimit() {}

void TinyFileSizeLimit() {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{16, 16};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

class FailedWrites : public SettingsFileTest, public testing::WithParamInterface<FailedWrite> {};

// Each case leaves the original byte-identical, its mode unchanged and no
// temporary file behind.
TEST_P(FailedWrites, ChangeNothing) {
  const FailedWrite& c = GetParam();
  if (c.as_other_user && !IsRoot()) GTEST_SKIP() << "acting as another user needs root";
  WriteBytes(path_, kSampleSettings);
  fs::permissions(dir_.path(), c.folder);
  fs::permissions(path_, c.file);
  EXPECT_EXIT(
      {
        c.limit();
        if (c.as_other_user) DropRootPrivileges();
        try {
          SettingsFile(path_).SetValue("user-anna", "password", "geheim");
        } catch (const SettingsError&) {
          std::exit(0);
        }
        std::exit(1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadBytes(path_), kSampleSettings);
  EXPECT_EQ(fs::status(path_).permissions(), c.file);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"Quorvel.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedWrites,
    testing::Values(FailedWrite{"no write permission for the user", fs::perms(0777),
                                fs::perms(0644), true, NoLimit},
                    FailedWrite{"folder where no temporary file can be made", fs::perms(0755),
                                fs::perms(0666), true, NoLimit},
                    FailedWrite{"owner that the user cannot give the new file", fs::perms(0777),
                                fs::perms(0666), true, NoLimit},
                    FailedWrite{"disk full while writing", fs::perms(0700), fs::perms(0644), false,
                                TinyFileSizeLimit}),
    testing_support::NameField());

TEST_F(SettingsFileTest, FileTheUserMayNotReadRaises) {
  WriteBytes(path_, kSampleSettings);
  // Root reads anything: it tries as another user, to whom 0600 denies it.
  fs::permissions(path_, fs::perms(IsRoot() ? 0600 : 0000));
  fs::permissions(dir_.path(), fs::perms(0755));
  EXPECT_EXIT(
      {
        DropRootPrivileges();
        try {
          SettingsFile(path_).KeyNames("users");
        } catch (const SettingsError&) {
          std::exit(0);
        }
        std::exit(1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pwmigrate
