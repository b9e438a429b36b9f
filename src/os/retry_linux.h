// Retrying the system calls that Linux may cut short, for the Linux twins.
#pragma once

#include <time.h>

#include <cerrno>

namespace pwmigrate::os {

// Calls call() until the system stops answering "interrupted" (EINTR).
template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// Like RetryInterrupted, and also waits out "try again" (EAGAIN), which a
// file under a lease or on a busy network file system can answer, for up to
// about 30 seconds.
template <typename Call>
auto RetryBusy(Call call) {
  for (int waits = 0;; ++waits) {
    const auto result = RetryInterrupted(call);
    if (result != -1 || (errno != EAGAIN && errno != EWOULDBLOCK) || waits == 3000) return result;
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace pwmigrate::os
