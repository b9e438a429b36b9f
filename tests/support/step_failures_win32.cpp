#include <windows.h>

#include "tests/support/step_failures.h"

namespace pwmigrate::testing_support {

const std::vector<StepFailure> kStepFailures = {
    {"sharing violation", ERROR_SHARING_VIOLATION, true},
    {"lock violation", ERROR_LOCK_VIOLATION, true},
    // No hold by itself: the steps tell a hold by an open that shares
    // nothing, and only that is waited out.
    {"access denied", ERROR_ACCESS_DENIED, false},
    {"delete pending", ERROR_DELETE_PENDING, true},
    {"disk full", ERROR_DISK_FULL, false},
    // ReplaceFile's partial states: never produced by MoveFileExW, fed at
    // every step all the same.
    {"unable to remove replaced", 1175, false},
    {"unable to move replacement", 1176, false},
    {"unable to move replacement 2", 1177, false},
};

}  // namespace pwmigrate::testing_support
