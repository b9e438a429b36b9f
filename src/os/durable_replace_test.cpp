// The contract of the durable write (os/durable_replace.h), held against this
// system's own steps: each step fails with each of the system's documented
// failures, and the file is whole, old or new; nothing is left that the next
// run does not remove; and a failure is waited out only where the contract
// says. Runs in process here, under Wine for the Windows steps.
#include "os/durable_replace.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "os/patience.h"
#include "os/process.h"
#include "os/target.h"
#include "tests/support/same_time_save.h"
#include "tests/support/step_failures.h"
#include "tests/support/target_steps.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate::os {
namespace {

using testing_support::kStepFailures;
using testing_support::ReadBytes;
using testing_support::SaveKeepingModifiedTime;
using testing_support::StepFailure;
using testing_support::TempDir;
using testing_support::WriteBytes;
using Strings = std::vector<std::string>;

const std::string kOld = "[user-a]\r\npassword=old\r\n";
const std::string kNew = "[user-a]\r\npassword=new\r\n";

// The steps where the contract waits out another program's hold.
const std::set<std::string> kWaitingSteps = {"InspectModel", "CheckFolder",           "MakeNewFile",
                                             "Move",         "CheckNameHoldsNewFile", "FlushMove",
                                             "RemoveNewFile"};

// The error code of a hold of this system (another program has the file).
int AHoldCode() {
  for (const StepFailure& failure : kStepFailures) {
    if (failure.hold) return failure.code;
  }
  return 0;
}

// One step's failure: `times` calls fail with code, after `act` ran (another
// program acting meanwhile). A code of 0 fails nothing: act runs after the
// real step.
struct Fault {
  std::string step;
  int code = 0;
  int times = 1;
  std::function<void()> act = {};
};

// The system's own steps, but for the ones chosen to fail: instead of the
// real step, the system's failure for that code is thrown.
class FaultySteps final : public ReplaceSteps {
 public:
  FaultySteps(std::unique_ptr<ReplaceSteps> real, std::vector<Fault> faults)
      : real_(std::move(real)), faults_(std::move(faults)) {}

  std::string ModelPath() const override { return real_->ModelPath(); }
  FileIdentity InspectModel() override {
    Hit("InspectModel");
    return real_->InspectModel();
  }
  void CheckFolder() override {
    Hit("CheckFolder");
    real_->CheckFolder();
  }
  void MakeNewFile() override {
    Hit("MakeNewFile");
    real_->MakeNewFile();
  }
  void GiveModelSecurity() override {
    Hit("GiveModelSecurity");
    real_->GiveModelSecurity();
  }
  void Write(std::string_view bytes) override {
    Hit("Write");
    real_->Write(bytes);
  }
  void FlushNewFile() override {
    Hit("FlushNewFile");
    real_->FlushNewFile();
  }
  void NameNewFile(const FileIdentity& replaced) override {
    Hit("NameNewFile");
    real_->NameNewFile(replaced);
  }
  void CloseNewFile() override {
    Hit("CloseNewFile");
    real_->CloseNewFile();
    After("CloseNewFile");
  }
  void Move(const FileState& replaced) override {
    Hit("Move");
    real_->Move(replaced);
    After("Move");
  }
  FileIdentity CheckNameHoldsNewFile() override {
    Hit("CheckNameHoldsNewFile");
    return real_->CheckNameHoldsNewFile();
  }
  void FlushMove() override {
    Hit("FlushMove");
    real_->FlushMove();
  }
  void RemoveNewFile() override {
    Hit("RemoveNewFile");
    real_->RemoveNewFile();
  }
  void TryOnTrialFile() override {
    Hit("TryOnTrialFile");
    real_->TryOnTrialFile();
  }

 private:
  void Hit(const std::string& step) {
    for (Fault& fault : faults_) {
      if (fault.step == step && fault.code != 0 && fault.times > 0) {
        --fault.times;
        if (fault.act) fault.act();
        throw SystemErrorOf(step, "Quorvel.ini", fault.code, Access::kWrite);
      }
    }
  }
  void After(const std::string& step) {
    for (Fault& fault : faults_) {
      if (fault.step == step && fault.code == 0 && fault.times > 0) {
        --fault.times;
        fault.act();
      }
    }
  }

  std::unique_ptr<ReplaceSteps> real_;
  std::vector<Fault> faults_;
};

class DurableWrite : public testing::Test {
 protected:
  void SetUp() override { WriteBytes(path_, kOld); }

  // Writes kNew through the steps with faults; pauses cost no time. Returns
  // the outcome, or nullopt when the write threw.
  std::optional<WriteOutcome> Write(std::vector<Fault> faults) {
    Target target(path_);
    Patience patience(nullptr, {}, [this](std::chrono::milliseconds pause) { paused_ += pause; });
    target.Read(patience);
    FaultySteps steps(TargetSteps::Of(target, WriteSpec::Replacing(target.name())),
                      std::move(faults));
    const std::array<std::string_view, 1> pieces = {kNew};
    std::optional<WriteOutcome> outcome;
    thrown_written_ = false;
    try {
      outcome = WriteDurably(steps, TargetSteps::Expected(target, target.name()), pieces, patience);
    } catch (const SystemError& e) {
      thrown_written_ = e.written();
    }
    leftovers_ = Names();
    // What the next run removes.
    target.RemoveLeftovers();
    return outcome;
  }

  // The folder's names but the lock file that a target holds on Windows.
  Strings Names() const {
    Strings names = dir_.Names();
    std::erase(names, ".pwmigrate.lock");
    return names;
  }

  TempDir dir_;
  std::string path_ = dir_.File("Quorvel.ini");
  std::chrono::milliseconds paused_{0};
  Strings leftovers_;
  bool thrown_written_ = false;  // the write threw, telling that it may have reached the file
};

// Every step, every failure: the file is the old one or the new one, whole;
// a failure before the move removes the new file; one after it leaves the
// new content, told as not durable; and only a hold at a step that can meet
// one is waited out, within the budget.
TEST_F(DurableWrite, AnyFailureAtAnyStepLeavesTheFileWhole) {
  const Strings steps = {"InspectModel",          "CheckFolder",  "MakeNewFile",
                         "GiveModelSecurity",     "Write",        "FlushNewFile",
                         "NameNewFile",           "CloseNewFile", "Move",
                         "CheckNameHoldsNewFile", "FlushMove"};
  for (const std::string& step : steps) {
    for (const StepFailure& failure : kStepFailures) {
      SCOPED_TRACE(step + " fails with " + failure.name);
      WriteBytes(path_, kOld);
      paused_ = {};
      const std::optional<WriteOutcome> outcome = Write({{step, failure.code}});
      const bool waited = failure.hold && kWaitingSteps.contains(step);
      const bool moved = waited || step == "FlushMove" || step == "CheckNameHoldsNewFile";
      // A look at the name that fails cannot tell, after the move: it throws,
      // telling that the write may have reached the file.
      const bool look_failed = step == "CheckNameHoldsNewFile" && !waited;
      EXPECT_EQ(outcome.has_value(), moved && !look_failed);
      EXPECT_EQ(thrown_written_, look_failed);
      EXPECT_EQ(ReadBytes(path_), moved ? kNew : kOld);
      EXPECT_EQ(outcome && outcome->unflushed.has_value(), step == "FlushMove" && !waited);
      EXPECT_EQ(paused_, waited ? kFirstPause : std::chrono::milliseconds(0));
      EXPECT_EQ(leftovers_, Strings{"Quorvel.ini"});
      EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
    }
  }
}

// A hold that outlasts the budget fails the write with the file old and no
// copy left; one within it is waited out with growing pauses.
TEST_F(DurableWrite, HoldsAreWaitedOutForTheBudgetOnly) {
  const int hold = AHoldCode();
  ASSERT_TRUE(Write({{"Move", hold, 5}}).has_value());
  EXPECT_EQ(paused_, std::chrono::milliseconds(10 + 20 + 40 + 80 + 160));
  EXPECT_EQ(ReadBytes(path_), kNew);

  WriteBytes(path_, kOld);
  paused_ = {};
  EXPECT_FALSE(Write({{"Move", hold, 1000}}).has_value());
  EXPECT_EQ(paused_, kPatience);
  EXPECT_EQ(ReadBytes(path_), kOld);
  EXPECT_EQ(leftovers_, Strings{"Quorvel.ini"});
  // The budget is the write's, not the step's: what InspectModel waited, Move
  // cannot wait again.
  WriteBytes(path_, kOld);
  paused_ = {};
  EXPECT_FALSE(Write({{"InspectModel", hold, 12}, {"Move", hold, 1000}}).has_value());
  EXPECT_EQ(paused_, kPatience);
}

// A new file that cannot be removed stays, and it is the next run's to
// remove; the file is the old one all the same.
TEST_F(DurableWrite, NewFileThatCannotBeRemovedIsLeftForTheNextRun) {
  int failure = 0;
  for (const StepFailure& candidate : kStepFailures) {
    if (!candidate.hold) failure = candidate.code;
  }
  EXPECT_FALSE(Write({{"Move", failure}, {"RemoveNewFile", failure}}).has_value());
  EXPECT_EQ(ReadBytes(path_), kOld);
  ASSERT_EQ(leftovers_.size(), 2u);
  EXPECT_TRUE(IsTemporaryName(leftovers_.front()) ||
              MarksInOwnTemporaryName(leftovers_.front()).has_value())
      << leftovers_.front();
  EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
}

// Another program that holds the file while the run waits, saves and lets
// it go: the retried move looks again, and its save is never written over.
TEST_F(DurableWrite, HolderThatSavesWhileTheRunWaitsKeepsItsSave) {
  const int hold = AHoldCode();
  const std::string saved = kOld + "; saved meanwhile\r\n";
  std::optional<SystemError> refused;
  Target target(path_);
  Patience patience(nullptr, {}, [](std::chrono::milliseconds) {});
  target.Read(patience);
  FaultySteps steps(TargetSteps::Of(target, WriteSpec::Replacing(target.name())),
                    {{"Move", hold, 1, [&] { WriteBytes(path_, saved); }}});
  const std::array<std::string_view, 1> pieces = {kNew};
  try {
    WriteDurably(steps, TargetSteps::Expected(target, target.name()), pieces, patience);
  } catch (const SystemError& e) {
    refused = e;
  }
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->cause(), Cause::kChangedDuringRun);
  EXPECT_EQ(ReadBytes(path_), saved);
  EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
}

// Another program's save at an exact point of the write is never written
// over, and the write fails: what the write expects is what the run itself
// read, never what it finds at the name later.
TEST_F(DurableWrite, SavesOfAnotherProgramAreKept) {
  const std::string longer = kOld + "; saved meanwhile\r\n";
  const std::string same_size = "[user-a]\r\npassword=sav\r\n";
  ASSERT_EQ(same_size.size(), kOld.size());
  struct Row {
    const char* name;
    Fault fault;
    std::string saved;
    bool moved;  // the move was made, and the look after it found the change
  };
  const std::vector<Row> rows = {
      // Its own file put at the name between the new file's naming and the
      // move (here: right after it): the name does not hold the new file.
      {"another file at the name after the move",
       {"Move", 0, 1,
        [&] {
          WriteBytes(dir_.File("theirs"), "theirs");
          std::filesystem::rename(dir_.File("theirs"), path_);
        }},
       "theirs",
       true},
      // Into the new file, right after the move: the next write would
      // replace it.
      {"right after the move", {"Move", 0, 1, [&] { WriteBytes(path_, longer); }}, longer, true},
      // Of the same size within a file system's time step of seconds: the
      // identity is the same, the bytes are not.
      {"same size, same time",
       {"CloseNewFile", 0, 1, [&] { SaveKeepingModifiedTime(path_, same_size); }},
       same_size,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(path_, kOld);
    Target target(path_);
    Patience patience;
    target.Read(patience);
    FaultySteps steps(TargetSteps::Of(target, WriteSpec::Replacing(target.name())), {row.fault});
    const std::array<std::string_view, 1> pieces = {kNew};
    try {
      WriteDurably(steps, TargetSteps::Expected(target, target.name()), pieces, patience);
      ADD_FAILURE() << "reported as made";
    } catch (const SystemError& e) {
      EXPECT_EQ(e.cause(), Cause::kChangedDuringRun);
      EXPECT_FALSE(e.written());
      EXPECT_EQ(e.moved(), row.moved);
    }
    EXPECT_EQ(ReadBytes(path_), row.saved);
    EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
  }
}

// The file must be the one last read or written: a change meanwhile stops
// the write before anything changes, a write of the file and one of a new
// name from it (the copy, which must never hold bytes the file no longer has).
TEST_F(DurableWrite, RefusesAFileChangedSinceItWasRead) {
  for (const bool new_name : {false, true}) {
    SCOPED_TRACE(new_name ? "a new name" : "the file");
    WriteBytes(path_, kOld);
    Target target(path_);
    Patience patience;
    target.Read(patience);
    WriteBytes(path_, kOld + "; changed\r\n");
    const std::array<std::string_view, 1> pieces = {kNew};
    try {
      target.Write(new_name ? WriteSpec::NewName("record", target.name())
                            : WriteSpec::Replacing(target.name()),
                   pieces, patience);
      ADD_FAILURE() << "written";
    } catch (const SystemError& e) {
      EXPECT_EQ(e.cause(), Cause::kChangedDuringRun);
    }
    EXPECT_EQ(ReadBytes(path_), kOld + "; changed\r\n");
    EXPECT_EQ(Names(), Strings{"Quorvel.ini"});
  }
}

// A write of a new name never replaces a file that appeared at it.
TEST_F(DurableWrite, NewNameIsNeverWrittenOverAFile) {
  Target target(path_);
  Patience patience;
  target.Read(patience);
  const std::array<std::string_view, 1> pieces = {kNew};
  target.Write(WriteSpec::NewName("record", target.name()), pieces, patience);
  EXPECT_EQ(ReadBytes(dir_.File("record")), kNew);
  WriteBytes(dir_.File("other"), "mine");
  EXPECT_THROW(target.Write(WriteSpec::NewName("other", target.name()), pieces, patience),
               SystemError);
  EXPECT_EQ(ReadBytes(dir_.File("other")), "mine");
  target.RemoveLeftovers();
}

// A new file's own name carries exactly the two marks, and nothing else
// reads as such a name; a mark tells every field of a state.
TEST(OwnTemporaryName, CarriesTheMarksOfBothStatesAndNothingElseReadsAsOne) {
  for (const OwnNameMarks marks :
       {OwnNameMarks{0, 0}, OwnNameMarks{0x0123456789abcdefULL, 0xfedcba9876543210ULL},
        OwnNameMarks{~std::uint64_t{0}, 1}}) {
    const std::string name = OwnTemporaryName(marks);
    EXPECT_EQ(MarksInOwnTemporaryName(name), marks) << name;
    EXPECT_FALSE(IsTemporaryName(name)) << name;
  }
  EXPECT_EQ(OwnTemporaryName({1, 0xab}), ".pwmigrate-n0000000000000001-00000000000000ab.tmp");
  for (const char* other :
       {".pwmigrate-n0000000000000001.tmp", ".pwmigrate-n0000000000000001-00000000000000AB.tmp",
        ".pwmigrate-n0000000000000001+00000000000000ab.tmp",
        ".pwmigrate-n000000000000001-000000000000000ab.tmp",
        ".pwmigrate-n0000000000000001-00000000000000ab.tmp.tmp", ".pwmigrate-0123456789abcdef.tmp",
        "Quorvel.ini"}) {
    EXPECT_FALSE(MarksInOwnTemporaryName(other).has_value()) << other;
  }
  const FileIdentity state{1, 2, 0, 3, 4};
  for (const FileIdentity& changed :
       {FileIdentity{9, 2, 0, 3, 4}, FileIdentity{1, 9, 0, 3, 4}, FileIdentity{1, 2, 9, 3, 4},
        FileIdentity{1, 2, 0, 9, 4}, FileIdentity{1, 2, 0, 3, 9}}) {
    EXPECT_NE(MarkOf(changed), MarkOf(state));
  }
}

}  // namespace
}  // namespace pwmigrate::os
