// Waiting out another program that holds a file for a moment (a virus
// scanner, an indexer, a backup agent, a lease on a network file system):
// one policy for both systems, its numbers stated here once, and what counts
// as such a hold.
#pragma once

#include <chrono>
#include <functional>

#include "os/system_error.h"

namespace pwmigrate::os {

class InterruptHold;

// The pause after the first failed try; each later pause is twice as long,
// up to the longest.
inline constexpr std::chrono::milliseconds kFirstPause{10};
inline constexpr std::chrono::milliseconds kLongestPause{1000};
// What one user's write may wait in all, its steps together.
inline constexpr std::chrono::milliseconds kPatience{10'000};
// A program that only looks at the file (Cause::kLookedAt) is mostly gone
// within this: only a wait past it is told.
inline constexpr std::chrono::milliseconds kUntoldLook{1000};

// True for an error that another program's hold explains: the file open in
// another program (Cause::kInUse), looked at by one (kLookedAt), the new file
// held by a scanner (kNewFileHeld), a lock file that may be the last run's
// (kLockFileLeft).
// Each system's calls decide the cause (a denial that no hold explains is a
// missing right).
bool IsHold(const SystemError& error);

// The waits of one write: one budget for all of its steps.
class Patience {
 public:
  using Pause = std::function<void(std::chrono::milliseconds)>;
  using Note = std::function<void(const SystemError& hold)>;
  // hold: a pending interrupt ends the waiting at once. on_wait: told of
  // each hold before its pause (the run says each once), a look only once
  // kUntoldLook has passed. pause: how a pause
  // is made (a sleep).
  explicit Patience(const InterruptHold* hold = nullptr, Note on_wait = {}, Pause pause = {});

  // After a try failed with error: pauses and returns true when another try
  // is worth it; false when the error is no hold, the budget is spent or an
  // interrupt waits.
  bool PausedForAnotherTry(const SystemError& error);

 private:
  const InterruptHold* hold_;
  Note on_wait_;
  Pause pause_;
  std::chrono::milliseconds next_ = kFirstPause;
  std::chrono::milliseconds waited_{0};
};

// Makes step() again while it throws a SystemError that patience waits out.
template <typename Step>
auto WithPatience(Patience& patience, Step step) {
  for (;;) {
    try {
      return step();
    } catch (const SystemError& e) {
      if (!patience.PausedForAnotherTry(e)) throw;
    }
  }
}

}  // namespace pwmigrate::os
