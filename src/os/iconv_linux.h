// iconv, as the Linux twins use it: character sets by name, counted and
// converted one character at a time.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace pwmigrate::os {

// A conversion descriptor, closed when it goes out of scope.
class Iconv {
 public:
  // Invalid (valid() false) where iconv knows one of the sets not.
  Iconv(const std::string& to, const std::string& from);
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  ~Iconv();
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the first character of text (not empty): the bytes it takes and
  // what it becomes; nullopt where text starts with no character of the set
  // (an invalid or a cut sequence).
  struct Converted {
    std::size_t length;
    std::string output;
  };
  std::optional<Converted> First(std::string_view text) const;
  // The bytes the conversion writes to return to its initial state: none for
  // a set in which no character depends on the ones before it.
  std::string Reset() const;

 private:
  iconv_t cd_;
};

// The character set of the process's locale (LC_CTYPE): the locale's, or the
// one a name of a locale that is not installed gives; "" where neither can be
// had.
std::string LocaleCharacterSet();

}  // namespace pwmigrate::os
