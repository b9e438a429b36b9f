#include "os/patience.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "os/interrupts.h"

namespace pwmigrate::os {

bool IsHold(const SystemError& error) {
  return error.cause() == Cause::kInUse || error.cause() == Cause::kLookedAt ||
         error.cause() == Cause::kNewFileHeld || error.cause() == Cause::kLockFileLeft;
}

Patience::Patience(const InterruptHold* hold, Note on_wait, Pause pause)
    : hold_(hold), on_wait_(std::move(on_wait)), pause_(std::move(pause)) {
  if (!pause_) pause_ = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
}

bool Patience::PausedForAnotherTry(const SystemError& error) {
  if (!IsHold(error) || waited_ >= kPatience || (hold_ != nullptr && hold_->Pending())) {
    return false;
  }
  if (on_wait_ && (error.cause() != Cause::kLookedAt || waited_ >= kUntoldLook)) on_wait_(error);
  // The last pause ends at the budget, not past it.
  const std::chrono::milliseconds pause = std::min(next_, kPatience - waited_);
  pause_(pause);
  waited_ += pause;
  next_ = std::min(next_ * 2, kLongestPause);
  return true;
}

}  // namespace pwmigrate::os
