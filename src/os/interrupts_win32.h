// The console's events on Windows, for InterruptHold (os/interrupts.h): one
// handler for the whole process, its calls made through the seam
// (os/win32_calls.h), so that a test can send an event and see the exit
// code without a console.
#pragma once

#include <windows.h>

#include "os/win32_calls.h"

namespace pwmigrate::os {

class ConsoleInterrupts {
 public:
  explicit ConsoleInterrupts(Win32Calls& calls);
  ConsoleInterrupts(const ConsoleInterrupts&) = delete;
  ConsoleInterrupts& operator=(const ConsoleInterrupts&) = delete;
  ~ConsoleInterrupts();

  // Makes handler (a routine that hands each event to OnEvent) the
  // process's.
  void Take(PHANDLER_ROUTINE handler);
  // What the handler does with an event, on the thread the system runs it
  // on: without a hold it ends the process; under one it keeps the event
  // for the release.
  BOOL OnEvent(DWORD event);

  // For InterruptHold: a hold begins (true for the outermost one), is asked
  // whether an event waits, and ends; the outermost one's end ends the
  // process where an event waits.
  bool Hold();
  bool Pending() const;
  void Release(bool outermost);

 private:
  // With the exit code a script sees (os::kInterruptExitCode).
  void End();

  Win32Calls& calls_;
  mutable SRWLOCK lock_ = SRWLOCK_INIT;  // depth_ and arrived_ change together
  int depth_ = 0;
  bool arrived_ = false;
  HANDLE released_;  // set when the outermost hold ends
};

// The process's, with the system's calls; never destroyed, since the
// handler may run while the process exits.
ConsoleInterrupts& ProcessInterrupts();

}  // namespace pwmigrate::os
