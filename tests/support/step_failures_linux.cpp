#include <cerrno>

#include "tests/support/step_failures.h"

namespace pwmigrate::testing_support {

const std::vector<StepFailure> kStepFailures = {
    {"EIO", EIO, false},
    {"ENOSPC", ENOSPC, false},
    {"EACCES", EACCES, false},
    {"EROFS", EROFS, false},
    // A lease, or a busy network file system.
    {"EAGAIN", EAGAIN, true},
};

}  // namespace pwmigrate::testing_support
