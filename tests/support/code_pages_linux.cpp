#include "tests/support/code_pages.h"

namespace pwmigrate::testing_support {

const char* const kSingleByteCodePage = "ISO-8859-15";
const char* const kUtf8CodePage = "UTF-8";
const bool kStrayBytesAreCharacters = false;

}  // namespace pwmigrate::testing_support
