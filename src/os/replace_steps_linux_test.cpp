// The Linux steps driven through their seam (os/linux_calls.h): another
// program acting at an exact call of the write, as the Windows steps' test
// drives the Windows calls. Each case holds the check before the first
// write (the dry run's) against the write itself.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "os/paths.h"
#include "os/patience.h"
#include "os/target.h"
#include "os/target_linux.h"
#include "tests/support/same_time_save.h"
#include "tests/support/target_steps.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate::os {
namespace {

using testing_support::ReadBytes;
using testing_support::SaveKeepingModifiedTime;
using testing_support::TempDir;
using testing_support::WriteBytes;
using Strings = std::vector<std::string>;

const std::string kOld = "[user-a]\r\npassword=old\r\n";
const std::string kNew = "[user-a]\r\npassword=new\r\n";

// The real calls, but for another program that acts right before one.
class FakeCalls : public LinuxCalls {
 public:
  // Called right before the first exchange of the new file's name with the
  // file's (another program that saves at that moment).
  std::function<void()> before_exchange;

  int RenameAt2(int from_dir, const char* from, int to_dir, const char* to,
                unsigned flags) override {
    if ((flags & RENAME_EXCHANGE) && before_exchange) std::exchange(before_exchange, {})();
    return LinuxCalls::RenameAt2(from_dir, from, to_dir, to, flags);
  }
};

class LinuxSteps : public testing::Test {
 protected:
  void SetUp() override { WriteBytes(path_, kOld); }

  // What the check before the first write (the dry run's) says, then what a
  // write of the file through calls says; nullopt for going through.
  std::pair<std::optional<SystemError>, std::optional<SystemError>> CheckAndWrite(
      FakeCalls& calls) {
    const std::unique_ptr<Target> target = TargetSteps::WithState(path_, calls);
    Patience patience(nullptr, {}, [](std::chrono::milliseconds) {});
    target->Read(patience);
    const WriteSpec spec = WriteSpec::Replacing(target->name());
    std::pair<std::optional<SystemError>, std::optional<SystemError>> result;
    try {
      target->CheckWritable(spec, patience);
    } catch (const SystemError& e) {
      result.first = e;
    }
    const std::array<std::string_view, 1> pieces = {kNew};
    try {
      target->Write(spec, pieces, patience);
    } catch (const SystemError& e) {
      result.second = e;
    }
    return result;
  }

  TempDir dir_;
  std::string path_ = dir_.File("Quorvel.ini");
};

// A save of the same size within a file system's time step of seconds,
// right before the exchange of names: the identity is the same, the bytes
// are not, and the save is kept at its name.
TEST_F(LinuxSteps, SaveRightBeforeTheExchange) {
  const std::string same_size = "[user-a]\r\npassword=sav\r\n";
  ASSERT_EQ(same_size.size(), kOld.size());
  FakeCalls calls;
  calls.before_exchange = [&] { SaveKeepingModifiedTime(path_, same_size); };
  const auto [check, write] = CheckAndWrite(calls);
  EXPECT_FALSE(check.has_value()) << check->what();
  ASSERT_TRUE(write.has_value());
  EXPECT_EQ(write->cause(), Cause::kChangedDuringRun);
  EXPECT_FALSE(write->written());
  EXPECT_EQ(ReadBytes(path_), same_size);
  EXPECT_EQ(dir_.Names(), Strings{"Quorvel.ini"});
}

}  // namespace
}  // namespace pwmigrate::os
