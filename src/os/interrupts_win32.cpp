#include "os/interrupts_win32.h"

#include "os/interrupts.h"
#include "os/process.h"

namespace pwmigrate::os {
namespace {

// A console control handler knows no object.
BOOL WINAPI OnConsoleEvent(DWORD event) { return ProcessInterrupts().OnEvent(event); }

// A lock for the scope of a block.
class Locked {
 public:
  explicit Locked(SRWLOCK& lock) : lock_(lock) { ::AcquireSRWLockExclusive(&lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  ~Locked() { ::ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK& lock_;
};

}  // namespace

ConsoleInterrupts::ConsoleInterrupts(Win32Calls& calls)
    : calls_(calls), released_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

ConsoleInterrupts::~ConsoleInterrupts() {
  if (released_ != nullptr) ::CloseHandle(released_);
}

void ConsoleInterrupts::Take(PHANDLER_ROUTINE handler) { calls_.SetCtrlHandler(handler, TRUE); }

BOOL ConsoleInterrupts::OnEvent(DWORD event) {
  bool held = false;
  {
    // Under the lock, so that a hold that ends meanwhile either sees the
    // event or has ended before it.
    const Locked locked(lock_);
    held = depth_ > 0;
    arrived_ = arrived_ || held;
  }
  if (!held) {
    End();
    return TRUE;
  }
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // Closing the window: the process ends when this returns. It waits
  // instead for the main thread, which ends the process itself once the
  // user at hand is done (Windows allows about 5 seconds for that). A logoff
  // or shutdown sends no event to an interactive program, it ends it: that
  // is a kill, which the durable write is made for.
  if (released_ != nullptr) calls_.Wait(released_, INFINITE);
  return FALSE;
}

bool ConsoleInterrupts::Hold() {
  const Locked locked(lock_);
  if (depth_++ > 0) return false;
  arrived_ = false;
  if (released_ != nullptr) ::ResetEvent(released_);
  return true;
}

bool ConsoleInterrupts::Pending() const {
  const Locked locked(lock_);
  return arrived_;
}

void ConsoleInterrupts::Release(bool outermost) {
  bool arrived = false;
  {
    const Locked locked(lock_);
    --depth_;
    arrived = outermost && arrived_;
  }
  if (!outermost) return;
  // What the console's own handling of the event would have done, with the
  // exit code a script sees.
  if (arrived) End();
  if (released_ != nullptr) ::SetEvent(released_);
}

void ConsoleInterrupts::End() { calls_.Exit(static_cast<UINT>(*kInterruptExitCode)); }

ConsoleInterrupts& ProcessInterrupts() {
  static ConsoleInterrupts& interrupts = *new ConsoleInterrupts(*new Win32Calls);
  return interrupts;
}

void TakeInterrupts() { ProcessInterrupts().Take(OnConsoleEvent); }

InterruptHold::InterruptHold() : outermost_(ProcessInterrupts().Hold()) {}

bool InterruptHold::Pending() const { return ProcessInterrupts().Pending(); }

int InterruptHold::ExitStatus() const {
  return Pending() ? static_cast<int>(*kInterruptExitCode) : 0;
}

void InterruptHold::Release() {
  if (released_) return;
  released_ = true;
  ProcessInterrupts().Release(outermost_);
}

}  // namespace pwmigrate::os
