#include "tests/support/code_pages.h"

namespace pwmigrate::testing_support {

const char* const kSingleByteCodePage = "ISO-8859-15";
const char* const kDoubleByteCodePage = "CP932";
const char* const kUtf8CodePage = "UTF-8";
const char* const kUtf8CodePageName = "UTF-8";

}  // namespace pwmigrate::testing_support
