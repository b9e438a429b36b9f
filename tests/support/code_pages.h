// Character sets that every test machine of the platform has, for
// CodePageNamed(), and how the platform's sets treat bytes that are no text.
#pragma once

namespace pwmigrate::testing_support {

extern const char* const kSingleByteCodePage;  // each byte is a character
extern const char* const kUtf8CodePage;
// True where a byte that starts no character counts as a character of its
// own (the Windows code pages, as the product counts); else it is no text.
extern const bool kStrayBytesAreCharacters;

}  // namespace pwmigrate::testing_support
