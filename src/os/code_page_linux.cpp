#include <locale.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwchar>

#include "errors.h"
#include "os/code_page.h"

namespace pwmigrate::os {
namespace {

class LocaleCodePage final : public CodePage {
 public:
  explicit LocaleCodePage(locale_t locale) : locale_(locale) {}
  LocaleCodePage(const LocaleCodePage&) = delete;
  LocaleCodePage& operator=(const LocaleCodePage&) = delete;
  ~LocaleCodePage() override { ::freelocale(locale_); }

  std::size_t CharLength(std::string_view text) const override {
    const locale_t previous = ::uselocale(locale_);
    std::mbstate_t state{};
    const std::size_t length = std::mbrtowc(nullptr, text.data(), text.size(), &state);
    ::uselocale(previous);
    // 0 is a NUL byte; (size_t)-1 and -2 are a byte that starts no character.
    return length == 0 || length > text.size() ? 1 : length;
  }

  std::string Show(std::u32string_view code_points) const override {
    const locale_t previous = ::uselocale(locale_);
    std::string shown;
    for (const char32_t point : code_points) {
      // wchar_t holds a code point here (glibc's wide characters are UCS-4).
      char bytes[MB_LEN_MAX];
      std::mbstate_t state{};
      const std::size_t length = point >= 0xD800 && point <= 0xDFFF
                                     ? static_cast<std::size_t>(-1)
                                     : std::wcrtomb(bytes, static_cast<wchar_t>(point), &state);
      if (length == static_cast<std::size_t>(-1)) {
        shown += '?';
      } else {
        shown.append(bytes, length);
      }
    }
    ::uselocale(previous);
    return shown;
  }

 private:
  locale_t locale_;
};

std::unique_ptr<CodePage> Load(const std::string& name) {
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) throw SystemError("newlocale", name, errno);
  return std::make_unique<LocaleCodePage>(locale);
}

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
  try {
    return Load("");
  } catch (const SystemError&) {
    // A locale that is not installed still names its character set
    // ("de_DE.UTF-8"); counting bytes instead would cut characters in half.
    const std::string name = EnvironmentLocale();
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) throw;
    return Load("C" + name.substr(dot, name.find('@') - dot));
  }
}

std::unique_ptr<CodePage> CodePageNamed(const std::string& name) { return Load(name); }

std::string ToConsoleCodePage(std::string text) { return text; }

std::string DisplayPath(const std::string& path) { return path; }

}  // namespace pwmigrate::os
