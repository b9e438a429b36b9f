// The built program under what only Linux lets a test do to it: signals at
// random moments, kills, and system calls that fail (a preloaded library).
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/support/case_name.h"
#include "tests/support/endings.h"
#include "tests/support/many_users.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate {
namespace {

using namespace testing_support;
using std::chrono::milliseconds;

constexpr const char* kLinuxOnly = "Linux signals and preloading";

// Starts a run over ManyUsers(users) that waits at its closing prompt, and
// sends it signal after a random time of up to max_delay.
struct Interrupted {
  TempDir dir;
  RunResult result;
  std::optional<int> migrated;

  Interrupted(int users, int signal, milliseconds delay) {
    WriteBytes(dir.File("Quorvel.ini"), ManyUsers(users));
    RunOptions options;
    options.working_dir = dir.path().string();
    options.input = Input::kOpenPipe;  // no Enter: the run ends only by the signal
    RunningProgram program(options);
    std::this_thread::sleep_for(delay);
    program.Signal(signal);
    result = program.Finish();
    migrated = MigratedUsers(ReadBytes(dir.File("Quorvel.ini")), users);
  }
};

class Interrupts : public testing::TestWithParam<int> {};

// Ctrl-C, closing the terminal, SIGTERM: the process ends by the signal, the
// file is whole, and no temporary copy is left.
TEST_P(Interrupts, LeaveTheFileWholeAndNoTemporaryFile) {
  if (ProgramIsWindowsExe()) GTEST_SKIP() << kLinuxOnly;
  std::mt19937 random(static_cast<unsigned>(GetParam()));
  for (int moment = 0; moment < 5; ++moment) {
    const milliseconds delay(std::uniform_int_distribution<int>(5, 600)(random));
    SCOPED_TRACE(testing::Message() << "after " << delay.count() << " ms");
    const Interrupted run(500, GetParam(), delay);
    EXPECT_EQ(run.result.signal, GetParam());
    EXPECT_TRUE(run.migrated.has_value());
    EXPECT_EQ(run.dir.Names(), std::vector<std::string>{"Quorvel.ini"});
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupts, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& param) {
                           return CaseName(::sigabbrev_np(param.param));
                         });

// A kill cannot be held back: only a kill in the instant between naming the
// new file and moving it into place leaves it behind.
TEST(Kills, LeaveTheFileWholeAndAlmostNeverATemporaryFile) {
  if (ProgramIsWindowsExe()) GTEST_SKIP() << kLinuxOnly;
  std::mt19937 random(25);
  int left_behind = 0;
  for (int kill = 0; kill < 25; ++kill) {
    const milliseconds delay(std::uniform_int_distribution<int>(5, 1500)(random));
    SCOPED_TRACE(testing::Message() << "after " << delay.count() << " ms");
    const Interrupted run(1500, SIGKILL, delay);
    EXPECT_EQ(run.result.signal, SIGKILL);
    EXPECT_TRUE(run.migrated.has_value());
    left_behind += run.dir.Names().size() > 1;
  }
  EXPECT_LE(left_behind, 1);
  RecordProperty("kills_leaving_a_temporary_file", left_behind);
}

struct Fault {
  const char* call;
  int nth;
  bool in_replace;  // counted from the first call of the first replace
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.call << " #" << f.nth; }

class FailingCalls : public testing::TestWithParam<Fault> {
 protected:
  RunResult Run(int error) {
    const Fault& fault = GetParam();
    WriteBytes(dir_.File("Quorvel.ini"), ManyUsers(3));
    // An extended attribute to carry, so that those calls are made too.
    ::setxattr(dir_.File("Quorvel.ini").c_str(), "user.pwmigrate-test", "1", 1, 0);
    // Another owner to keep, so that fchown is made too (root only).
    if (::geteuid() == 0) ::chown(dir_.File("Quorvel.ini").c_str(), 1234, 5678);
    RunOptions options;
    options.working_dir = dir_.path().string();
    options.input_bytes = "\n";
    options.environment.push_back("LD_PRELOAD=" + shim_);
    options.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    options.environment.push_back("PWMIGRATE_FAULT_DIR=" + dir_.path().string());
    options.environment.push_back(std::string("PWMIGRATE_FAULT_CALL=") + fault.call);
    options.environment.push_back("PWMIGRATE_FAULT_NTH=" + std::to_string(fault.nth));
    options.environment.push_back("PWMIGRATE_FAULT_ERRNO=" + std::to_string(error));
    options.environment.push_back(std::string("PWMIGRATE_FAULT_ARM=") +
                                  (fault.in_replace ? "lstat" : "none"));
    return RunPwmigrate(options);
  }

  void SetUp() override {
    if (ProgramIsWindowsExe()) GTEST_SKIP() << kLinuxOnly;
    const char* shim = std::getenv("PWMIGRATE_FAULT_SHIM");
    if (shim == nullptr) GTEST_SKIP() << "no fault library";
    // LD_PRELOAD splits at spaces and colons, which the build folder may hold.
    shim_ = shim_dir_.File("fault_shim.so");
    if (shim_.find_first_of(" :") != std::string::npos) {
      GTEST_SKIP() << "the temporary folder's path has a space or colon";
    }
    std::filesystem::copy_file(shim, shim_);
    if (std::string(GetParam().call) == "fchown" && ::geteuid() != 0) {
      GTEST_SKIP() << "keeping another owner needs root";
    }
  }

  TempDir dir_;
  TempDir shim_dir_;
  std::string shim_;
};

// Interrupted once, every call is made again: the run ends as if nothing
// happened.
TEST_P(FailingCalls, InterruptedCallIsRetried) {
  const RunResult result = Run(EINTR);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            "Benutzer u0 migriert\r\nBenutzer u1 migriert\r\nBenutzer u2 migriert\r\n" + kDone);
  EXPECT_EQ(ReadBytes(dir_.File("Quorvel.ini")), ManyUsers(3, 3));
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"Quorvel.ini"});
}

// A call that fails for good ends the run with the failure text; the file is
// whole and no temporary file is left.
TEST_P(FailingCalls, FailedCallLeavesTheFileWhole) {
  const RunResult result = Run(EIO);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.out.ends_with(kFailed)) << result.out;
  EXPECT_TRUE(MigratedUsers(ReadBytes(dir_.File("Quorvel.ini")), 3).has_value());
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"Quorvel.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailingCalls,
    testing::Values(Fault{"getcwd", 1, false}, Fault{"open", 2, false}, Fault{"read", 1, false},
                    Fault{"lstat", 1, true}, Fault{"stat", 1, true}, Fault{"faccessat", 1, true},
                    Fault{"llistxattr", 1, true}, Fault{"lgetxattr", 1, true},
                    Fault{"open", 1, true}, Fault{"fstat", 1, true}, Fault{"fchown", 1, true},
                    Fault{"fsetxattr", 1, true}, Fault{"fchmod", 1, true}, Fault{"write", 1, true},
                    Fault{"fsync", 1, true}, Fault{"fstat", 2, true}, Fault{"linkat", 1, true},
                    Fault{"rename", 1, true}, Fault{"close", 1, true}, Fault{"open", 2, true},
                    Fault{"fsync", 2, true}),
    [](const testing::TestParamInfo<Fault>& param) {
      return CaseName(std::string(param.param.call) + " " + std::to_string(param.param.nth) +
                      (param.param.in_replace ? " in replace" : ""));
    });

}  // namespace
}  // namespace pwmigrate
