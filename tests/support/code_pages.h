// Character sets that every test machine of the platform has, for
// CodePageNamed(), and the name it gives the UTF-8 one.
#pragma once

namespace pwmigrate::testing_support {

extern const char* const kSingleByteCodePage;  // each byte is a character
extern const char* const kDoubleByteCodePage;  // Shift-JIS, as Windows has it (932)
extern const char* const kUtf8CodePage;
extern const char* const kUtf8CodePageName;  // CodePage::Name() of kUtf8CodePage

}  // namespace pwmigrate::testing_support
