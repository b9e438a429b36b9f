#include "os/retry.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "os/interrupts.h"

namespace pwmigrate::os {

Patience::Patience(const InterruptHold* hold, std::function<void()> on_first_wait, Pause pause)
    : hold_(hold), on_first_wait_(std::move(on_first_wait)), pause_(std::move(pause)) {
  if (!pause_) pause_ = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
}

bool Patience::Again(int code) {
  if (!IsTransient(code) || waited_ >= kPatience || (hold_ != nullptr && hold_->Pending())) {
    return false;
  }
  if (waited_.count() == 0 && on_first_wait_) on_first_wait_();
  // The last pause ends at the budget, not past it.
  const std::chrono::milliseconds pause = std::min(next_, kPatience - waited_);
  pause_(pause);
  waited_ += pause;
  next_ = std::min(next_ * 2, kLongestPause);
  return true;
}

}  // namespace pwmigrate::os
