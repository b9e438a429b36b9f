#include "tests/support/code_pages.h"

namespace pwmigrate::testing_support {

const char* const kSingleByteCodePage = "1252";
const char* const kDoubleByteCodePage = "932";
const char* const kUtf8CodePage = "65001";
const char* const kUtf8CodePageName = "Codepage 65001";

}  // namespace pwmigrate::testing_support
