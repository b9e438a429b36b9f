// Waiting out another program that holds a file for a moment (a virus
// scanner, an indexer, a backup agent, a lease on a network file system):
// one policy for both systems, its numbers stated here once.
#pragma once

#include <chrono>
#include <functional>

#include "errors.h"

namespace pwmigrate::os {

class InterruptHold;

// The pause after the first failed try; each later pause is twice as long,
// up to the longest.
inline constexpr std::chrono::milliseconds kFirstPause{10};
inline constexpr std::chrono::milliseconds kLongestPause{1000};
// What one user's write may wait in all, its steps together.
inline constexpr std::chrono::milliseconds kPatience{10'000};

// True for an error number that another program's short hold answers
// (os/process_*.cpp gives each system's literal list).
bool IsTransient(int code);

// The waits of one write: one budget for all of its steps.
class Patience {
 public:
  using Pause = std::function<void(std::chrono::milliseconds)>;
  // hold: a pending interrupt ends the waiting at once. on_first_wait: told
  // once, before the first pause. pause: how a pause is made (a sleep).
  explicit Patience(const InterruptHold* hold = nullptr, std::function<void()> on_first_wait = {},
                    Pause pause = {});

  // After a try failed with code: pauses and returns true when another try
  // is worth it; false when code is no hold, the budget is spent or an
  // interrupt waits.
  bool Again(int code);
  std::chrono::milliseconds waited() const { return waited_; }

 private:
  const InterruptHold* hold_;
  std::function<void()> on_first_wait_;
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
      if (!patience.Again(e.code())) throw;
    }
  }
}

}  // namespace pwmigrate::os
