#include "tests/support/code_pages.h"

namespace pwmigrate::testing_support {

const char* const kSingleByteCodePage = "C";
const char* const kUtf8CodePage = "C.UTF-8";

}  // namespace pwmigrate::testing_support
