// The copy's security and trust as only Linux shows them: owners, groups,
// modes and ACLs, which need root to set.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "errors.h"
#include "migration_copy.h"
#include "os/target_linux.h"
#include "restoration.h"
#include "tests/support/case_name.h"
#include "tests/support/migration_copy_fixture.h"
#include "tests/support/shell_commands.h"
#include "tests/support/target_steps.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate {
namespace {

namespace fs = std::filesystem;
using testing_support::CommandOutput;
using testing_support::CommandSucceeds;
using testing_support::IsRoot;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

using MigrationCopyLinux = MigrationCopyTest;

// The copy has exactly the file's security: its owner, group, mode, ACL and
// extended attributes, and nothing of the folder's default ACL.
TEST_F(MigrationCopyLinux, HasTheFilesSecurityAndNothingMore) {
  WriteBytes(path_, kSampleSettings);
  fs::permissions(path_, fs::perms(0640));
  if (!CommandSucceeds("setfacl -m u:65534:r '" + path_ + "'") ||
      !CommandSucceeds("setfacl -d -m u:65533:rw '" + dir_.path().string() + "'")) {
    GTEST_SKIP() << "no ACLs here (setfacl of Debian's acl package, on a file system with ACLs)";
  }
  ASSERT_EQ(::setxattr(path_.c_str(), "user.quorvel", "kept", 4, 0), 0);
  if (IsRoot()) {
    ASSERT_EQ(::chown(path_.c_str(), 1234, 5678), 0);
  }
  {
    OpenCopy open(path_);
    open.copy.Make(open.settings, open.patience);
  }
  EXPECT_EQ(CommandOutput("getfacl -cn '" + copy_ + "'"),
            CommandOutput("getfacl -cn '" + path_ + "'"));
  struct stat file {
  }, copy{};
  ASSERT_EQ(::stat(path_.c_str(), &file), 0);
  ASSERT_EQ(::stat(copy_.c_str(), &copy), 0);
  EXPECT_EQ(copy.st_mode, file.st_mode);
  EXPECT_EQ(copy.st_uid, file.st_uid);
  EXPECT_EQ(copy.st_gid, file.st_gid);
  char value[16] = {};
  EXPECT_EQ(::getxattr(copy_.c_str(), "user.quorvel", value, sizeof value), 4);
}

// A copy that is a link, or a file with a second name, is no copy of this
// folder's file: refused, not read.
TEST_F(MigrationCopyLinux, MustBeAFileOfItsOwn) {
  WriteBytes(path_, kSampleSettings);
  const std::string elsewhere = dir_.File("elsewhere");
  WriteBytes(elsewhere, kSampleSettings);
  for (const Cause cause : {Cause::kNotAFile, Cause::kHardLinks}) {
    fs::remove(copy_);
    if (cause == Cause::kNotAFile) {
      fs::create_symlink(elsewhere, copy_);
    } else {
      fs::create_hard_link(elsewhere, copy_);
    }
    try {
      OpenCopy open(path_);
      ADD_FAILURE() << "read";
    } catch (const SystemError& e) {
      EXPECT_EQ(e.cause(), cause);
    }
  }
}

constexpr unsigned kService = 1500;  // the file's owner
constexpr unsigned kOther = 1600;    // an account that may not write the file

struct Trust {
  const char* name;
  bool file;  // a settings file is there (owned by kService, 0640)
  std::function<void(const std::string& copy)> arrange;
  std::optional<CopyDoubt::Kind> doubt;  // nullopt: trusted
};

void PrintTo(const Trust& trust, std::ostream* os) { *os << trust.name; }

class CopyTrust : public MigrationCopyLinux, public testing::WithParamInterface<Trust> {};

// The copy is trusted only where the file's owner (or root) owns it and
// nobody may change it who may not change the file; without a file, where
// the folder's owner (or root) owns it and only its owner may change it.
TEST_P(CopyTrust, ComesOnlyFromTheFilesOwner) {
  const Trust& trust = GetParam();
  if (!IsRoot()) GTEST_SKIP() << "other owners need root";
  fs::permissions(dir_.path(), fs::perms(0755));
  ASSERT_EQ(::chown(dir_.path().c_str(), kService, kService), 0);
  if (trust.file) {
    WriteBytes(path_, kSampleSettings);
    ASSERT_EQ(::chown(path_.c_str(), kService, kService), 0);
    fs::permissions(path_, fs::perms(0640));
  }
  WriteBytes(copy_, kSampleSettings);
  ASSERT_EQ(::chown(copy_.c_str(), kService, kService), 0);
  fs::permissions(copy_, fs::perms(0600));
  trust.arrange(copy_);
  OpenCopy open(path_);
  ASSERT_TRUE(open.copy.exists());
  try {
    open.copy.CheckTrusted();
    EXPECT_FALSE(trust.doubt.has_value()) << "trusted";
  } catch (const CopyDoubted& e) {
    EXPECT_EQ(trust.doubt, e.doubt().kind);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopyTrust,
    testing::Values(
        Trust{"the file's owner's", true, [](const std::string&) {}, std::nullopt},
        Trust{"root's", true,
              [](const std::string& copy) { ASSERT_EQ(::chown(copy.c_str(), 0, 0), 0); },
              std::nullopt},
        Trust{"another account's", true,
              [](const std::string& copy) { ASSERT_EQ(::chown(copy.c_str(), kOther, kOther), 0); },
              CopyDoubt::Kind::kOwner},
        Trust{"writable by a group that may not write the file", true,
              [](const std::string& copy) {
                ASSERT_EQ(::chown(copy.c_str(), kService, kOther), 0);
                fs::permissions(copy, fs::perms(0660));
              },
              CopyDoubt::Kind::kWriter},
        Trust{"writable by everyone", true,
              [](const std::string& copy) { fs::permissions(copy, fs::perms(0602)); },
              CopyDoubt::Kind::kWriter},
        Trust{"an ACL entry lets another account write it", true,
              [](const std::string& copy) {
                if (!CommandSucceeds("setfacl -m u:1600:rw '" + copy + "'"))
                  GTEST_SKIP() << "no ACLs here";
              },
              CopyDoubt::Kind::kWriter},
        // daemon (1) may write the file by its group daemon (1).
        Trust{"an ACL entry for one who may write the file by a group", true,
              [](const std::string& copy) {
                const std::string file =
                    copy.substr(0, copy.size() - MigrationCopy::kSuffix.size());
                ASSERT_EQ(::chown(file.c_str(), kService, 1), 0);
                fs::permissions(file, fs::perms(0660));
                if (!CommandSucceeds("setfacl -m u:1:rw '" + copy + "'")) {
                  GTEST_SKIP() << "no ACLs here";
                }
              },
              std::nullopt},
        Trust{"an ACL entry the mask takes back", true,
              [](const std::string& copy) {
                if (!CommandSucceeds("setfacl -m u:1600:rw,m::r '" + copy + "'"))
                  GTEST_SKIP() << "no ACLs";
              },
              std::nullopt},
        // The mask limits named entries and the owning group, never others.
        Trust{"an ACL whose mask leaves everyone their write", true,
              [](const std::string& copy) {
                if (!CommandSucceeds("setfacl -m u:1600:r,m::r,o::rw '" + copy + "'"))
                  GTEST_SKIP() << "no ACLs";
              },
              CopyDoubt::Kind::kWriter},
        Trust{"no file: the folder owner's", false, [](const std::string&) {}, std::nullopt},
        Trust{"no file: writable by its group", false,
              [](const std::string& copy) { fs::permissions(copy, fs::perms(0620)); },
              CopyDoubt::Kind::kWriter},
        Trust{"no file: another account's", false,
              [](const std::string& copy) { ASSERT_EQ(::chown(copy.c_str(), kOther, kOther), 0); },
              CopyDoubt::Kind::kOwner}),
    testing_support::NameField());

// A restore gives the file back its own security, not the copy's: the
// copy may be narrower (it is trusted so long as nobody else may write it).
TEST_F(MigrationCopyLinux, RestoreKeepsTheFilesSecurity) {
  std::string migrated = kSampleSettings;
  migrated.replace(migrated.find("geheim12"), 8, "geheim");
  WriteBytes(path_, migrated);
  fs::permissions(path_, fs::perms(0664));
  WriteBytes(copy_, kSampleSettings);
  fs::permissions(copy_, fs::perms(0600));
  OpenCopy open(path_);
  Restoration restoration(open.target, open.copy, open.characters, open.patience);
  restoration.Make(open.patience);
  const std::string kept = restoration.outcome().kept;
  EXPECT_EQ(ReadBytes(path_), kSampleSettings);
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0664));
  EXPECT_EQ(fs::status(dir_.File(kept)).permissions(), fs::perms(0664));
}

// The real calls, but the flush of a folder fails once armed.
class FolderFlushFails : public os::LinuxCalls {
 public:
  bool armed = false;
  int Fsync(int fd) override {
    struct stat info {};
    if (armed && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      errno = EIO;
      return -1;
    }
    return LinuxCalls::Fsync(fd);
  }
};

// A write whose move took effect but whose folder flush failed: at the
// settings file's name the file has changed (the error says written); the
// copy beside it that is not durable is none, and its error says nothing
// was written.
TEST_F(MigrationCopyLinux, UnflushedWriteIsTheFilesOnly) {
  for (const bool of_copy : {true, false}) {
    SCOPED_TRACE(of_copy ? "the copy" : "the settings file");
    WriteBytes(path_, kSampleSettings);
    fs::remove(copy_);
    FolderFlushFails calls;
    const std::unique_ptr<os::Target> target = os::TargetSteps::WithState(path_, calls);
    const CharacterSetChoice characters;
    os::Patience patience;
    SettingsFile settings(*target, characters, patience);
    MigrationCopy copy(*target, characters, patience);
    calls.armed = true;
    try {
      if (of_copy) {
        copy.Make(settings, patience);
      } else {
        settings.SetValue("user-anna", "password", "geheim", patience);
      }
      ADD_FAILURE() << "no error";
    } catch (const SystemError& e) {
      EXPECT_EQ(e.written(), !of_copy);
    }
  }
}

}  // namespace
}  // namespace pwmigrate
