// Interrupts (Ctrl-C and the like) that must not cut a step in two.
#pragma once

namespace pwmigrate::os {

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
  // Stops holding (once): a waiting interrupt ends the process now, from
  // this thread.
  void Release();

 private:
  bool outermost_ = false;
  bool released_ = false;
};

}  // namespace pwmigrate::os
