// What only Windows has: file attributes beyond read-only and security
// descriptors, which the replaced file must keep.
#include <windows.h>
// sddl.h needs windows.h first.
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "errors.h"
#include "migration_copy.h"
#include "os/target.h"
#include "os/target_win32.h"
#include "os/win32_calls.h"
#include "settings/settings_file.h"
#include "tests/support/settings_file_fixture.h"
#include "tests/support/target_steps.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate {
namespace {

using testing_support::ReadBytes;
using testing_support::WriteBytes;

// (Wine keeps no creation time; the replace's own test checks that it is set.)
TEST_F(SettingsFileTest, KeepsFileAttributes) {
  WriteBytes(path_, kSampleSettings);
  ASSERT_TRUE(::SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

  OpenSettings(path_).Set("user-anna", "password", "geheim");

  const DWORD attributes = ::GetFileAttributesA(path_.c_str());
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_SYSTEM);
  std::string expected = kSampleSettings;
  expected.replace(expected.find("geheim12"), 8, "geheim");
  EXPECT_EQ(ReadBytes(path_), expected);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"Quorvel.ini"});
}

// A second name would keep the old passwords: refused, nothing changed.
TEST_F(SettingsFileTest, SecondHardLinkIsRefused) {
  WriteBytes(path_, kSampleSettings);
  const std::string other = dir_.File("other.ini");
  if (!::CreateHardLinkA(other.c_str(), path_.c_str(), nullptr)) {
    GTEST_SKIP() << "no hard links here (" << ::GetLastError() << ")";
  }
  try {
    OpenSettings(path_).Set("user-anna", "password", "geheim");
    ADD_FAILURE() << "written";
  } catch (const SystemError& e) {
    EXPECT_EQ(e.cause(), Cause::kHardLinks);
  }
  EXPECT_EQ(ReadBytes(path_), kSampleSettings);
  EXPECT_EQ(ReadBytes(other), kSampleSettings);
}

// The file's DACL in the security descriptor language; empty when it cannot
// be read.
std::string DaclOf(const std::string& path) {
  DWORD size = 0;
  ::GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::string descriptor(size, '\0');
  char* text = nullptr;
  if (size == 0 ||
      !::GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size,
                          &size) ||
      !::ConvertSecurityDescriptorToStringSecurityDescriptorA(
          descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return {};
  }
  std::string dacl = text;
  ::LocalFree(text);
  return dacl;
}

TEST_F(SettingsFileTest, KeepsAnExplicitAcl) {
  WriteBytes(path_, kSampleSettings);
  // Protected, with full control for the administrators and read access for
  // the users only.
  const char* const sddl = "D:P(A;;FA;;;BA)(A;;FR;;;BU)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
  const bool set = ::SetFileSecurityA(path_.c_str(), DACL_SECURITY_INFORMATION, descriptor);
  ::LocalFree(descriptor);
  const std::string before = DaclOf(path_);
  if (!set || before.find("(A;;FR;;;BU)") == std::string::npos) {
    GTEST_SKIP() << "this system keeps no file ACLs (" << before << ")";
  }

  {
    OpenSettings open(path_);
    MigrationCopy copy(open.target, open.characters, open.patience);
    copy.Make(open.settings, open.patience);
    open.Set("user-anna", "password", "geheim");
  }

  EXPECT_EQ(DaclOf(path_), before);
  EXPECT_EQ(DaclOf(path_ + std::string(MigrationCopy::kSuffix)), before);
}

// A volume of this much room and cluster size.
class VolumeCalls : public os::Win32Calls {
 public:
  std::uint64_t free = 0;
  std::uint64_t cluster = 0;

  bool FreeSpace(const std::wstring&, ULARGE_INTEGER* available) override {
    available->QuadPart = free;
    return true;
  }
  // A cluster size of 0: the volume does not tell one.
  bool ClusterSize(const std::wstring&, std::uint64_t* bytes) override {
    *bytes = cluster;
    return cluster != 0;
  }
};

// The room check counts each file in whole clusters of its volume: two small
// files fit into 100 KiB with clusters of 4 KiB, not with clusters of 64 KiB;
// where the volume tells no cluster size, in clusters of 4 KiB.
TEST(SettingsFileRoom, IsCountedInTheVolumesClusters) {
  const struct {
    std::uint64_t cluster;
    std::uint64_t free;
    std::optional<std::string> shortage;  // the cause's subject; nullopt: fits
  } rows[] = {{4096, 100 * 1024, std::nullopt},
              {65536, 100 * 1024, "2 131072 102400"},
              {0, 4096, "2 8192 4096"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cluster);
    testing_support::TempDir dir;
    WriteBytes(dir.File("Quorvel.ini"), "[users]\r\n");
    VolumeCalls calls;
    calls.free = row.free;
    calls.cluster = row.cluster;
    const std::unique_ptr<os::Target> target =
        os::TargetSteps::WithState(dir.File("Quorvel.ini"), calls);
    const std::uint64_t sizes[] = {100, 100};
    std::optional<std::string> shortage;
    try {
      pwmigrate::CheckRoom(*target, sizes);
    } catch (const SystemError& e) {
      EXPECT_EQ(e.cause(), Cause::kNotEnoughRoom);
      shortage = e.subject();
    }
    EXPECT_EQ(shortage, row.shortage);
  }
}

}  // namespace
}  // namespace pwmigrate
