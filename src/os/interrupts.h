// Interrupts (Ctrl-C and the like) that must not cut a step in two.
#pragma once

namespace pwmigrate::os {

// First thing in main. On Windows an interrupt (Ctrl-C, Ctrl-Break, the
// console closed) that comes while no hold is held ends the process at once
// with exit code 130, which a script's `if errorlevel 1` sees, instead of the
// system's STATUS_CONTROL_C_EXIT (-1073741510 to cmd, below 1). Here the
// signals keep their own action: the process dies by the signal.
void TakeInterrupts();

// Holds back, while it lives, the interrupts that would end the process at
// once: SIGINT, SIGTERM, SIGHUP and SIGQUIT here; Ctrl-C, Ctrl-Break and
// closing the console window (or logging off, shutting down) on Windows. One
// that arrives meanwhile waits, and takes its usual effect, ending the
// process, when the hold is released. Holds nest: only the outermost one
// releases. A kill (SIGKILL, a power cut) cannot be held back.
class InterruptHold {
 public:
  InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
  ~InterruptHold() { Release(); }

  // True when an interrupt has arrived and waits for the release.
  bool Pending() const;
  // The exit status that the waiting interrupt ends the process with, as a
  // script reads it: 128 plus the signal's number here (130 for SIGINT, 143
  // for SIGTERM, 129 for SIGHUP), 130 on Windows; 0 when none waits.
  int ExitStatus() const;
  // Stops holding (once): a waiting interrupt ends the process now, from
  // this thread.
  void Release();
  // Holds on to the end of the process instead: an interrupt that comes
  // from now on is dropped at the exit, whose code has been told already.
  void HoldToExit() { released_ = true; }

 private:
  bool outermost_ = false;
  bool released_ = false;
};

}  // namespace pwmigrate::os
