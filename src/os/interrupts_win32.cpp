#include <windows.h>

#include <atomic>

#include "os/interrupts.h"

namespace pwmigrate::os {
namespace {

// A console control handler runs on a thread of its own and knows no object,
// so what it shares with the holds lives here.
constexpr DWORD kNone = ~DWORD{0};
std::atomic<DWORD> arrived{kNone};
std::atomic<int> depth{0};
HANDLE released = nullptr;  // set when the outermost hold goes; made once

BOOL WINAPI HoldBack(DWORD event) {
  arrived = event;
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // Closing the window: the process ends when this returns. It waits
  // instead for the main thread, which ends the process itself once the
  // user at hand is done (Windows allows about 5 seconds for that). A logoff
  // or shutdown sends no event to an interactive program, it ends it: that
  // is a kill, which the durable write is made for.
  ::WaitForSingleObject(released, INFINITE);
  return FALSE;
}

}  // namespace

InterruptHold::InterruptHold() {
  if (depth++ > 0) return;
  if (released == nullptr) released = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (released == nullptr) return;
  ::ResetEvent(released);
  arrived = kNone;
  outermost_ = ::SetConsoleCtrlHandler(HoldBack, TRUE) != FALSE;
}

bool InterruptHold::Pending() const { return arrived != kNone; }

void InterruptHold::Release() {
  if (released_) return;
  released_ = true;
  --depth;
  if (!outermost_) return;
  ::SetConsoleCtrlHandler(HoldBack, FALSE);
  // What the console's own handling of the event would have done.
  if (arrived != kNone) ::ExitProcess(STATUS_CONTROL_C_EXIT);
  ::SetEvent(released);
}

}  // namespace pwmigrate::os
