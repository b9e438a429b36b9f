// The console's events as Windows sends them, which Wine's test runs (no
// console) cannot: through the seam, each event ends the process with exit
// code 130, at once without a hold and at the outermost hold's end under
// one.
#include "os/interrupts_win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace pwmigrate::os {
namespace {

// Takes the exit instead of the system, and tells what the handler waits
// for.
class EventCalls : public Win32Calls {
 public:
  std::vector<UINT> exits;
  std::atomic<HANDLE> waits_for{nullptr};

  DWORD Wait(HANDLE object, DWORD milliseconds) override {
    waits_for = object;
    return Win32Calls::Wait(object, milliseconds);
  }
  void Exit(UINT code) override { exits.push_back(code); }
};

constexpr DWORD kEvents[] = {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT};

TEST(ConsoleInterrupts, WithoutAHoldEndTheProcessWith130) {
  for (const DWORD event : kEvents) {
    SCOPED_TRACE(event);
    EventCalls calls;
    ConsoleInterrupts interrupts(calls);
    interrupts.OnEvent(event);
    EXPECT_EQ(calls.exits, std::vector<UINT>{130});
  }
}

// Ctrl-C and Ctrl-Break return at once; closing the window waits, as the
// process would end when the handler returns, until the outermost hold ends
// the process itself.
TEST(ConsoleInterrupts, UnderAHoldWaitForTheOutermostToEnd) {
  for (const DWORD event : kEvents) {
    SCOPED_TRACE(event);
    const bool closed = event == CTRL_CLOSE_EVENT;
    EventCalls calls;
    ConsoleInterrupts interrupts(calls);
    ASSERT_TRUE(interrupts.Hold());
    ASSERT_FALSE(interrupts.Hold());
    EXPECT_FALSE(interrupts.Pending());
    BOOL handled = FALSE;
    std::atomic<bool> returned{false};
    std::thread system([&] {
      handled = interrupts.OnEvent(event);
      returned = true;
    });
    // Under way until it waits or returns.
    while (calls.waits_for == nullptr && !returned) std::this_thread::yield();
    EXPECT_EQ(returned, !closed);
    EXPECT_TRUE(interrupts.Pending());
    interrupts.Release(false);
    EXPECT_TRUE(calls.exits.empty());
    if (calls.waits_for != nullptr) {
      EXPECT_EQ(::WaitForSingleObject(calls.waits_for, 0), DWORD{WAIT_TIMEOUT});
    }
    interrupts.Release(true);
    EXPECT_EQ(calls.exits, std::vector<UINT>{130});
    system.join();
    EXPECT_EQ(handled, !closed);
  }
}

TEST(ConsoleInterrupts, HoldWithoutAnEventEndsNothing) {
  EventCalls calls;
  ConsoleInterrupts interrupts(calls);
  ASSERT_TRUE(interrupts.Hold());
  interrupts.Release(true);
  EXPECT_TRUE(calls.exits.empty());
  // An event after the hold is one without a hold.
  interrupts.OnEvent(CTRL_C_EVENT);
  EXPECT_EQ(calls.exits, std::vector<UINT>{130});
}

}  // namespace
}  // namespace pwmigrate::os
