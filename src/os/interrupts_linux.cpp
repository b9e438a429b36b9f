#include <signal.h>

#include <initializer_list>

#include "os/interrupts.h"

namespace pwmigrate::os {
namespace {

// In the order the kernel delivers them when several wait: the lowest
// number first.
constexpr std::initializer_list<int> kInterrupts = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

sigset_t Interrupts() {
  sigset_t set;
  ::sigemptyset(&set);
  for (const int signal : kInterrupts) ::sigaddset(&set, signal);
  return set;
}

}  // namespace

// The signals' own action is what the process should do.
void TakeInterrupts() {}

// Blocked, a signal waits in the kernel: no handler and no state of ours is
// needed, and unblocking delivers it with its usual action. The tool blocks
// all four together, so a hold that finds them blocked is an inner one.
InterruptHold::InterruptHold() {
  const sigset_t interrupts = Interrupts();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &interrupts, &before);
  outermost_ = ::sigismember(&before, SIGINT) == 0;
}

bool InterruptHold::Pending() const { return ExitStatus() != 0; }

int InterruptHold::ExitStatus() const {
  sigset_t pending;
  ::sigpending(&pending);
  for (const int signal : kInterrupts) {
    // A blocked signal waits even when it is ignored (nohup); only one that
    // will end the process counts.
    struct sigaction action {};
    if (::sigismember(&pending, signal) == 1 && ::sigaction(signal, nullptr, &action) == 0 &&
        action.sa_handler != SIG_IGN) {
      return 128 + signal;
    }
  }
  return 0;
}

void InterruptHold::Release() {
  if (released_) return;
  released_ = true;
  if (!outermost_) return;
  const sigset_t interrupts = Interrupts();
  ::pthread_sigmask(SIG_UNBLOCK, &interrupts, nullptr);
}

}  // namespace pwmigrate::os
