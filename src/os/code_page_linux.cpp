#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwchar>

#include "errors.h"
#include "os/code_page.h"

namespace pwmigrate::os {
namespace {

// A locale, freed when it goes out of scope.
class Locale {
 public:
  explicit Locale(locale_t locale) : locale_(locale) {}
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;
  ~Locale() {
    if (locale_ != static_cast<locale_t>(0)) ::freelocale(locale_);
  }
  locale_t get() const { return locale_; }
  explicit operator bool() const { return locale_ != static_cast<locale_t>(0); }

 private:
  locale_t locale_;
};

// The character functions of this thread work in locale while it lives.
class InLocale {
 public:
  explicit InLocale(locale_t locale) : previous_(::uselocale(locale)) {}
  InLocale(const InLocale&) = delete;
  InLocale& operator=(const InLocale&) = delete;
  ~InLocale() { ::uselocale(previous_); }

 private:
  locale_t previous_;
};

// The locale's character set; 0 with errno when there is no such locale.
locale_t NewLocale(const std::string& name) {
  for (int attempt = 0;; ++attempt) {
    const locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
    // A signal can cut short the reading of the locale's files.
    if (locale != static_cast<locale_t>(0) || errno != EINTR || attempt == 10) return locale;
  }
}

class LocaleCodePage final : public CodePage {
 public:
  explicit LocaleCodePage(locale_t locale) : locale_(locale) {}

  std::size_t CharLength(std::string_view text) const override {
    const InLocale in(locale_.get());
    std::mbstate_t state{};
    const std::size_t length = std::mbrtowc(nullptr, text.data(), text.size(), &state);
    // 0 is a NUL byte; (size_t)-1 and -2 are a byte that starts no character.
    return length == 0 || length > text.size() ? 1 : length;
  }

  std::string Name() const override { return ::nl_langinfo_l(CODESET, locale_.get()); }

 private:
  Locale locale_;
};

// The locale name that the environment asks for, as setlocale reads it.
std::string EnvironmentLocale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

}  // namespace

std::unique_ptr<CodePage> SystemCodePage() {
  if (const locale_t locale = NewLocale("")) return std::make_unique<LocaleCodePage>(locale);
  // A locale that is not installed still names its character set
  // ("de_DE.UTF-8"); counting bytes instead would cut characters in half.
  // One without it ("de_DE@euro", "ja_JP") is not guessed at.
  const std::string name = EnvironmentLocale();
  const std::size_t dot = name.find('.');
  const int error = errno;
  if (dot != std::string::npos) {
    std::string fallback = "C";
    fallback.append(name, dot, name.find('@') - dot);
    if (const locale_t locale = NewLocale(fallback)) {
      return std::make_unique<LocaleCodePage>(locale);
    }
  }
  throw SystemError("newlocale", name, error, Cause::kLocaleMissing);
}

std::unique_ptr<CodePage> CodePageNamed(const std::string& name) {
  if (const locale_t locale = NewLocale(name)) return std::make_unique<LocaleCodePage>(locale);
  throw SystemError("newlocale", name, errno, Cause::kLocaleMissing);
}

std::string ToSystemCodePage(std::u32string_view code_points) {
  const Locale locale(NewLocale(""));
  std::string shown;
  // Without the locale, what ASCII has is shown, and '?' for the rest.
  const InLocale in(locale ? locale.get() : LC_GLOBAL_LOCALE);
  for (const char32_t point : code_points) {
    // wchar_t holds a code point here (glibc's wide characters are UCS-4).
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t length = !locale && point >= 0x80 ? static_cast<std::size_t>(-1)
                               : point >= 0xD800 && point <= 0xDFFF
                                   ? static_cast<std::size_t>(-1)
                                   : std::wcrtomb(bytes, static_cast<wchar_t>(point), &state);
    if (length == static_cast<std::size_t>(-1)) {
      shown += '?';
    } else {
      shown.append(bytes, length);
    }
  }
  return shown;
}

std::string ToConsoleCodePage(std::string text) { return text; }

std::string DisplayPath(const std::string& path) { return path; }

}  // namespace pwmigrate::os
