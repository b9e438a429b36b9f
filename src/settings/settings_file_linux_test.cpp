// What Linux has beyond the shared tests: owners, permission bits for other
// users, symbolic links, and a file size limit that makes a disk look full.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/xattr.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "errors.h"
#include "settings/settings_file.h"
#include "tests/support/case_name.h"
#include "tests/support/settings_file_fixture.h"
#include "tests/support/shell_commands.h"

namespace pwmigrate {
namespace {

namespace fs = std::filesystem;
using testing_support::CommandOutput;
using testing_support::CommandSucceeds;
using testing_support::IsRoot;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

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

  OpenSettings(path_).Set("user-a", "password", "a");

  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(ReadBytes(real), "[user-a]\npassword=a\n");
  EXPECT_EQ(fs::status(real).permissions(), fs::perms(0640));
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"Quorvel.ini", "real.ini"}));
}

TEST_F(SettingsFileTest, KeepsAclAndExtendedAttributes) {
  WriteBytes(path_, kSampleSettings);
  fs::permissions(path_, fs::perms(0640));
  // A named user who may write, and a group that may only read: the mode
  // shows the mask (rw) in its group bits, not the group's own rights.
  if (!CommandSucceeds("setfacl -m u:65534:rw,g::r-- '" + path_ + "'")) {
    GTEST_SKIP() << "no ACLs here (setfacl of Debian's acl package, on a file system with ACLs)";
  }
  ASSERT_EQ(::setxattr(path_.c_str(), "user.quorvel", "kept", 4, 0), 0);
  const std::optional<std::string> acl = CommandOutput("getfacl -cn '" + path_ + "'");
  ASSERT_TRUE(acl.has_value());
  ASSERT_NE(acl->find("user:65534:rw-"), std::string::npos) << *acl;
  const fs::perms mode = fs::status(path_).permissions();

  OpenSettings(path_).Set("user-anna", "password", "geheim");

  EXPECT_EQ(CommandOutput("getfacl -cn '" + path_ + "'"), acl);
  EXPECT_EQ(fs::status(path_).permissions(), mode);
  char value[16] = {};
  EXPECT_EQ(::getxattr(path_.c_str(), "user.quorvel", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
}

// What the folder would give a new file (a default ACL) never reaches the
// settings file: the new one can be read by no one more than the old one.
TEST_F(SettingsFileTest, GainsNothingFromTheFolder) {
  WriteBytes(path_, kSampleSettings);
  fs::permissions(path_, fs::perms(0600));
  if (!CommandSucceeds("setfacl -d -m u:65534:rw '" + dir_.path().string() + "'")) {
    GTEST_SKIP() << "no ACLs here (setfacl of Debian's acl package, on a file system with ACLs)";
  }
  const std::optional<std::string> acl = CommandOutput("getfacl -cn '" + path_ + "'");
  ASSERT_TRUE(acl.has_value());
  ASSERT_EQ(acl->find("65534"), std::string::npos) << *acl;

  OpenSettings(path_).Set("user-anna", "password", "geheim");

  EXPECT_EQ(CommandOutput("getfacl -cn '" + path_ + "'"), acl);
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0600));
}

TEST_F(SettingsFileTest, LinkToALongNameIsWritten) {
  const std::string real = dir_.File(std::string(250, 'q') + ".ini");
  WriteBytes(real, "[user-a]\npassword=abc\n");
  fs::create_symlink(real, path_);
  OpenSettings(path_).Set("user-a", "password", "a");
  EXPECT_EQ(ReadBytes(real), "[user-a]\npassword=a\n");
}

TEST_F(SettingsFileTest, KeepsOwnerAndGroup) {
  if (!IsRoot()) GTEST_SKIP() << "giving a file to another owner needs root";
  WriteBytes(path_, "[user-a]\npassword=abc\n");
  ASSERT_EQ(::chown(path_.c_str(), 1234, 5678), 0);

  OpenSettings(path_).Set("user-a", "password", "a");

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
  Cause cause;
  bool foreseen;          // the check before the first write refuses it too
  bool names_the_folder;  // the cause names the folder, not Quorvel.ini
};

void NoLimit() {}

void TinyFileSizeLimit() {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{16, 16};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

class FailedWrites : public SettingsFileTest, public testing::WithParamInterface<FailedWrite> {};

// Each case is refused with its cause, by the check before the first write
// where that can know it, and leaves the original byte-identical, its mode
// unchanged and no temporary file behind.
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
        OpenSettings open(path_);
        try {
          open.settings.CheckWritable(open.patience);
          if (c.foreseen) std::exit(1);
        } catch (const SystemError& e) {
          if (!c.foreseen || e.cause() != c.cause) std::exit(2);
        }
        try {
          open.Set("user-anna", "password", "geheim");
        } catch (const SystemError& e) {
          const std::string named = c.names_the_folder ? dir_.path().string() : path_;
          std::exit(e.cause() == c.cause && e.path() == named ? 0 : 3);
        }
        std::exit(4);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadBytes(path_), kSampleSettings);
  EXPECT_EQ(fs::status(path_).permissions(), c.file);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"Quorvel.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedWrites,
    testing::Values(FailedWrite{"no write permission for the user", fs::perms(0777),
                                fs::perms(0644), true, NoLimit, Cause::kCannotWrite, true, false},
                    FailedWrite{"folder where no temporary file can be made", fs::perms(0755),
                                fs::perms(0666), true, NoLimit, Cause::kCannotWrite, true, true},
                    FailedWrite{"owner that the user cannot give the new file", fs::perms(0777),
                                fs::perms(0666), true, NoLimit, Cause::kOwnerCannotBeSet, true,
                                false},
                    FailedWrite{"file-size limit reached while writing", fs::perms(0700),
                                fs::perms(0644), false, TinyFileSizeLimit, Cause::kFileTooLarge,
                                false, false}),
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
          OpenSettings open(path_);
        } catch (const SystemError& e) {
          std::exit(e.cause() == Cause::kCannotRead ? 0 : 2);
        }
        std::exit(1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pwmigrate
