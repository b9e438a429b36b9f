// Names of code pages that every test machine of the platform has, for
// CodePageNamed().
#pragma once

namespace pwmigrate::testing_support {

extern const char* const kSingleByteCodePage;  // each byte is a character
extern const char* const kUtf8CodePage;

}  // namespace pwmigrate::testing_support
