// The Linux steps driven through their seam (os/linux_calls.h): another
// program acting at an exact call of the write, as the Windows steps' test
// drives the Windows calls. Each case holds the check before the first
// write (the dry run's) against the write itself.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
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
  // Called right after the first exchange (another program that acts on
  // the name at once).
  std::function<void()> after_exchange;
  // Called right before the second exchange, the one that puts the first
  // save back at its name.
  std::function<void()> before_exchange_back;
  // Called before each rename to a new name that is never written over,
  // with that name; an error number fails the call with it, 0 makes it.
  std::function<int(const std::string&)> before_new_name;

  int RenameAt2(int from_dir, const char* from, int to_dir, const char* to,
                unsigned flags) override {
    const bool first_exchange = (flags & RENAME_EXCHANGE) && ++exchanges_ == 1;
    if (flags & RENAME_EXCHANGE) {
      std::function<void()>& act = first_exchange ? before_exchange : before_exchange_back;
      if (act) std::exchange(act, {})();
    }
    if ((flags & RENAME_NOREPLACE) && before_new_name) {
      if (const int error = before_new_name(to); error != 0) {
        errno = error;
        return -1;
      }
    }
    const int renamed = LinuxCalls::RenameAt2(from_dir, from, to_dir, to, flags);
    if (first_exchange && renamed == 0 && after_exchange) std::exchange(after_exchange, {})();
    return renamed;
  }

 private:
  int exchanges_ = 0;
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

// The name removed right after the move: the run's change is in no file at
// the name, so the write is no change made (neither told as written nor as a
// failure of the look), and nothing of another program's is removed.
TEST_F(LinuxSteps, NameRemovedRightAfterTheMove) {
  FakeCalls calls;
  calls.after_exchange = [&] { std::filesystem::remove(path_); };
  const auto [check, write] = CheckAndWrite(calls);
  EXPECT_FALSE(check.has_value()) << check->what();
  ASSERT_TRUE(write.has_value());
  EXPECT_EQ(write->cause(), Cause::kChangedDuringRun);
  EXPECT_FALSE(write->written());
  EXPECT_EQ(dir_.Names(), Strings{});
}

// Two saves at one move: the second, which the exchange back displaces from
// the name, is kept under a name of its own, also where the first such name
// is taken (another save displaced within the same second); where it cannot
// be moved at all, it stays under the name it has, which the error names.
TEST_F(LinuxSteps, SecondSaveAtTheMoveIsKept) {
  const std::string first = kOld + "; first save\r\n";
  const std::string second = kOld + "; second save\r\n";
  struct Row {
    const char* name;
    int error;        // of the rename to the displaced save's own name, or 0
    bool name_taken;  // that name holds an earlier displaced save
    bool own_name;    // the save is kept under a name of its own
  };
  for (const Row& row : {Row{"its name is taken", 0, true, true},
                         Row{"the rename to its name fails", EIO, false, false}}) {
    SCOPED_TRACE(row.name);
    WriteBytes(path_, kOld);
    for (const std::string& name : dir_.Names()) {
      if (name != "Quorvel.ini") std::filesystem::remove(dir_.File(name));
    }
    FakeCalls calls;
    calls.before_exchange = [&] { WriteBytes(path_, first); };
    calls.before_exchange_back = [&] {
      WriteBytes(dir_.File("theirs"), second);
      std::filesystem::rename(dir_.File("theirs"), path_);
    };
    std::string taken;
    calls.before_new_name = [&](const std::string& name) {
      if (!NameOf(name).starts_with("Quorvel.ini.verdraengt-")) return 0;
      if (row.name_taken && taken.empty()) {
        taken = dir_.File(NameOf(name));
        WriteBytes(taken, "earlier");
      }
      return row.error;
    };
    const auto [check, write] = CheckAndWrite(calls);
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(write->cause(), Cause::kSaveDisplaced);
    EXPECT_FALSE(write->written());
    EXPECT_EQ(ReadBytes(path_), first);
    const std::string& kept = write->subject();
    EXPECT_EQ(ReadBytes(kept), second);
    EXPECT_EQ(NameOf(kept).starts_with("Quorvel.ini.verdraengt-"), row.own_name) << kept;
    if (row.name_taken) {
      EXPECT_NE(kept, taken);
      EXPECT_EQ(ReadBytes(taken), "earlier");
    }
    EXPECT_EQ(dir_.Names().size(), row.name_taken ? 3u : 2u);
  }
}

}  // namespace
}  // namespace pwmigrate::os
