#include "os/patience.h"

#include <gtest/gtest.h>

#include <vector>

#include "os/process.h"
#include "tests/support/step_failures.h"

namespace pwmigrate::os {
namespace {

using Pauses = std::vector<std::chrono::milliseconds>;

SystemError AHold() {
  for (const testing_support::StepFailure& failure : testing_support::kStepFailures) {
    if (failure.hold) return SystemErrorOf("open", "Quorvel.ini", failure.code, Access::kRead);
  }
  return SystemErrorOf("open", "Quorvel.ini", 0, Access::kRead);
}

// Pauses that grow from the first to the longest and end with the budget:
// no pause past the cap, no wait past the budget, and the hold told before
// each pause (the run says each once).
TEST(Patience, PausesGrowToTheCapAndEndAtTheBudget) {
  Pauses pauses;
  int notes = 0;
  Patience patience(
      nullptr, [&](const SystemError& hold) { notes += hold.cause() == Cause::kInUse; },
      [&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
  int tries = 0;
  while (patience.PausedForAnotherTry(AHold())) ++tries;
  ASSERT_FALSE(pauses.empty());
  EXPECT_EQ(pauses.front(), kFirstPause);
  std::chrono::milliseconds total{0};
  for (std::size_t i = 0; i < pauses.size(); ++i) {
    EXPECT_LE(pauses[i], kLongestPause) << i;
    if (i > 0 && i + 1 < pauses.size()) {
      EXPECT_EQ(pauses[i], std::min(pauses[i - 1] * 2, kLongestPause)) << i;
    }
    total += pauses[i];
  }
  EXPECT_EQ(total, kPatience);
  EXPECT_EQ(static_cast<std::size_t>(tries), pauses.size());
  EXPECT_EQ(static_cast<std::size_t>(notes), pauses.size());
}

// A program that only looks at the file is waited out like a hold, but told
// only once the wait has passed kUntoldLook: most such looks end sooner.
TEST(Patience, LookIsToldOnlyAfterItsFirstSecond) {
  std::chrono::milliseconds waited{0};
  std::vector<std::chrono::milliseconds> told_at;
  Patience patience(
      nullptr, [&](const SystemError&) { told_at.push_back(waited); },
      [&](std::chrono::milliseconds pause) { waited += pause; });
  const SystemError look("move", "Quorvel.ini", 5, Cause::kLookedAt);
  while (patience.PausedForAnotherTry(look)) {
  }
  EXPECT_EQ(waited, kPatience);
  ASSERT_FALSE(told_at.empty());
  EXPECT_GE(told_at.front(), kUntoldLook);
  EXPECT_LT(told_at.front(), kUntoldLook + kLongestPause);
}

// What is no hold is not waited for, and costs nothing.
TEST(Patience, WaitsForHoldsOnly) {
  for (const testing_support::StepFailure& failure : testing_support::kStepFailures) {
    Patience patience(nullptr, {}, [](std::chrono::milliseconds) {});
    EXPECT_EQ(patience.PausedForAnotherTry(
                  SystemErrorOf("move", "Quorvel.ini", failure.code, Access::kWrite)),
              failure.hold)
        << failure.name;
  }
}

}  // namespace
}  // namespace pwmigrate::os
