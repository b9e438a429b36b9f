#include <signal.h>

#include <initializer_list>

#include "os/interrupts.h"

namespace pwmigrate::os {
namespace {

sigset_t Interrupts() {
  sigset_t set;
  ::sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaddset(&set, signal);
  return set;
}

}  // namespace

// Blocked, a signal waits in the kernel: no handler and no state of ours is
// needed, and unblocking delivers it with its usual action. The tool blocks
// all four together, so a hold that finds them blocked is an inner one.
InterruptHold::InterruptHold() {
  const sigset_t interrupts = Interrupts();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &interrupts, &before);
  outermost_ = ::sigismember(&before, SIGINT) == 0;
}

bool InterruptHold::Pending() const {
  sigset_t pending;
  ::sigpending(&pending);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // A blocked signal waits even when it is ignored (nohup); only one that
    // will end the process counts.
    struct sigaction action {};
    if (::sigismember(&pending, signal) == 1 && ::sigaction(signal, nullptr, &action) == 0 &&
        action.sa_handler != SIG_IGN) {
      return true;
    }
  }
  return false;
}

void InterruptHold::Release() {
  if (released_) return;
  released_ = true;
  if (!outermost_) return;
  const sigset_t interrupts = Interrupts();
  ::pthread_sigmask(SIG_UNBLOCK, &interrupts, nullptr);
}

}  // namespace pwmigrate::os
