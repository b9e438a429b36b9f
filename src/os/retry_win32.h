// Waiting out another program that holds a file for a moment, for the
// Windows twins and the Windows replace.
#pragma once

#include <windows.h>

#include <algorithm>

namespace pwmigrate::os {

// How long a file that another program holds is waited for, in all, before
// the call fails: a virus scanner, an indexer or a backup agent holds a file
// for milliseconds to a few seconds, the product itself while it reads.
inline constexpr DWORD kTransientRetryBudgetMs = 10'000;

// What another program holding the file answers: a sharing violation, a
// locked range, or "access denied" for a file that is being deleted or is
// open in a way that forbids the request.
inline bool IsTransient(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

// Calls call() until it returns true, or fails with an error that is not
// transient, or the budget is spent; pauses with pause(milliseconds) between,
// 10 ms first and twice as long each time, at most a second. Returns the last
// call's result; GetLastError() is its error.
template <typename Call, typename Pause>
bool RetryTransient(Call call, Pause pause) {
  DWORD waited = 0;
  for (DWORD next = 10;; next = std::min<DWORD>(next * 2, 1000)) {
    if (call()) return true;
    const DWORD error = ::GetLastError();
    if (!IsTransient(error) || waited >= kTransientRetryBudgetMs) {
      ::SetLastError(error);
      return false;
    }
    pause(next);
    waited += next;
    ::SetLastError(error);
  }
}

template <typename Call>
bool RetryTransient(Call call) {
  return RetryTransient(call, [](DWORD milliseconds) { ::Sleep(milliseconds); });
}

}  // namespace pwmigrate::os
