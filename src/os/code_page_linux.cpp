// Character sets through iconv: the locale's, or one named on the command
// line. Every character is counted as iconv reads it, so that a password is
// cut only at the border of a character and only where its bytes are text of
// the set.
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/code_page.h"
#include "os/iconv_linux.h"
#include "os/system_error.h"
#include "os/utf8.h"

namespace pwmigrate::os {
namespace {

constexpr const char* kUtf32 = "UTF-32LE";
constexpr std::size_t kLongestCharacter = 16;

// The locale name that the environment asks for, as setlocale reads it.
std::string EnvironmentLocale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

std::string Utf32(char32_t point) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(point >> (8 * i));
  return bytes;
}

// A set's name as iconv compares it: upper case, without '-' and '_'.
std::string PlainName(std::string_view name) {
  std::string plain;
  for (const char c : name) {
    if (c != '-' && c != '_') plain += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return plain;
}

bool IsUtf8Name(std::string_view name) { return PlainName(name) == "UTF8"; }

// Windows' single-byte code pages (874, 1250 to 1258) under iconv's names.
// Windows reads every byte of them as a character, also the few that iconv
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90 and 0x9D of 1252), so the
// product counts them, and so must the cut.
bool IsWindowsSingleByteName(std::string_view name) {
  const std::string plain = PlainName(name);
  for (const std::string_view prefix : {"CP", "WINDOWS"}) {
    if (!plain.starts_with(prefix)) continue;
    const std::string_view number = std::string_view(plain).substr(prefix.size());
    if (number == "874" || (number.size() == 4 && number >= "1250" && number <= "1258")) {
      return true;
    }
  }
  for (const std::string_view alias :
       {"MSANSI", "MSEE", "MSCYRL", "MSGREEK", "MSTURK", "MSHEBR", "MSARAB", "WINBALTRIM"}) {
    if (plain == alias) return true;
  }
  return false;
}

class IconvCodePage final : public CodePage {
 public:
  // Throws SystemError (Cause::kUnknownCharacterSet) for a set that iconv
  // does not know, in which the reading rules' ASCII is not ASCII (UTF-16,
  // EBCDIC), or whose characters depend on the ones before them (ISO-2022,
  // UTF-7): the engine reads the file's structure as ASCII, and a cut there
  // could leave a shift undone.
  explicit IconvCodePage(std::string name)
      : name_(std::move(name)),
        every_byte_is_a_character_(IsWindowsSingleByteName(name_)),
        count_(kUtf32, name_),
        utf8_("UTF-8", name_) {
    const auto refuse = [&] {
      throw SystemError("iconv_open", name_, EINVAL, Cause::kUnknownCharacterSet);
    };
    if (!count_.valid() || !utf8_.valid()) refuse();
    // Windows' own pages keep ASCII and are counted byte by byte, never by
    // iconv's state (which holds a letter of 1255 and 1258 back for its accent).
    if (every_byte_is_a_character_) return;
    // What the reading rules are made of: line ends, blanks, brackets,
    // '=', ';', quotes, and the letters and digits of names, which fold by
    // ASCII case. (Shift_JIS's 0x5C is a yen sign, which changes none.)
    for (char32_t ascii = 0; ascii < 0x80; ++ascii) {
      const bool structure =
          std::string_view("\t\n\v\f\r\x1A \"';=[]").find(static_cast<char>(ascii)) !=
              std::string_view::npos ||
          (ascii >= '0' && ascii <= '9') || (ascii >= 'A' && ascii <= 'Z') ||
          (ascii >= 'a' && ascii <= 'z');
      if (!structure) continue;
      const std::string byte(1, static_cast<char>(ascii));
      const std::optional<Iconv::Converted> converted = count_.First(byte);
      if (!converted || converted->output != Utf32(ascii)) refuse();
    }
    const Iconv back(name_, kUtf32);
    if (!back.valid()) refuse();
    for (const char32_t probe : {U'\u00E9', U'\u20AC', U'\u0416', U'\u3042'}) {
      if (back.First(Utf32(probe)) && !back.Reset().empty()) refuse();
    }
  }

  std::optional<std::size_t> CharLength(std::string_view text) const override {
    if (static_cast<unsigned char>(text.front()) < 0x80 || every_byte_is_a_character_) return 1;
    const std::optional<Iconv::Converted> converted = count_.First(text);
    if (!converted) return std::nullopt;
    return converted->length;
  }

  std::string Name() const override { return name_; }

  std::string ToUtf8(std::string_view text) const override {
    std::string utf8;
    if (every_byte_is_a_character_) {
      // Byte by byte, each flushed: iconv holds back a letter of 1255 and
      // 1258 to combine it with the accent after it. A byte Windows reads
      // as a control character is shown as no letter.
      for (const char byte : text) {
        const std::optional<Iconv::Converted> converted = utf8_.First(std::string_view(&byte, 1));
        utf8 += converted ? converted->output + utf8_.Reset() : "?";
      }
      return utf8;
    }
    while (!text.empty()) {
      const std::optional<Iconv::Converted> converted = utf8_.First(text);
      if (converted) {
        utf8 += converted->output;
        text.remove_prefix(converted->length);
      } else {
        utf8 += "\xEF\xBF\xBD";
        text.remove_prefix(1);
      }
    }
    return utf8;
  }

 private:
  std::string name_;
  bool every_byte_is_a_character_;
  Iconv count_;
  Iconv utf8_;
};

}  // namespace

const bool kCharacterSetCanBeNamed = true;

Iconv::Iconv(const std::string& to, const std::string& from)
    : cd_(::iconv_open(to.c_str(), from.c_str())) {}

Iconv::~Iconv() {
  if (valid()) ::iconv_close(cd_);
}

std::optional<Iconv::Converted> Iconv::First(std::string_view text) const {
  // The shortest prefix that converts whole is the first character: no
  // character of a set iconv reads is the start of another.
  for (std::size_t length = 1; length <= text.size() && length <= kLongestCharacter; ++length) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string in(text.substr(0, length));
    char* in_next = in.data();
    std::size_t in_left = in.size();
    char out[64];
    char* out_next = out;
    std::size_t out_left = sizeof out;
    if (::iconv(cd_, &in_next, &in_left, &out_next, &out_left) != static_cast<std::size_t>(-1) &&
        in_left == 0) {
      return Converted{length, std::string(out, static_cast<std::size_t>(out_next - out))};
    }
    if (errno != EINVAL) return std::nullopt;  // EILSEQ: no character of the set
  }
  return std::nullopt;
}

std::string Iconv::Reset() const {
  char out[64];
  char* out_next = out;
  std::size_t out_left = sizeof out;
  ::iconv(cd_, nullptr, nullptr, &out_next, &out_left);
  return std::string(out, static_cast<std::size_t>(out_next - out));
}

namespace {

// The locale's own character set; nullopt where the locale is not installed.
std::optional<std::string> InstalledCharacterSet() {
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return std::nullopt;
  std::string codeset = ::nl_langinfo_l(CODESET, locale);
  ::freelocale(locale);
  return codeset;
}

// What a locale's name gives after its dot ("de_DE.ISO-8859-15@euro"), "" for
// none.
std::string CharacterSetInName(const std::string& name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return {};
  return name.substr(dot + 1, name.find('@', dot) - dot - 1);
}

}  // namespace

std::string LocaleCharacterSet() {
  if (std::optional<std::string> installed = InstalledCharacterSet()) return *installed;
  const std::string named = CharacterSetInName(EnvironmentLocale());
  if (named.empty() || !Iconv("UTF-8", named).valid()) return {};
  return named;
}

std::unique_ptr<CodePage> SystemCodePage() {
  if (std::optional<std::string> installed = InstalledCharacterSet()) {
    return std::make_unique<IconvCodePage>(*installed);
  }
  // Not installed: the set its name gives, where there is one that iconv
  // can count; the subject says which the name gave.
  const std::string locale = EnvironmentLocale();
  const std::string named = CharacterSetInName(locale);
  try {
    if (!named.empty()) return std::make_unique<IconvCodePage>(named);
  } catch (const SystemError&) {
  }
  throw SystemError("newlocale", locale, ENOENT, Cause::kLocaleMissing, named);
}

std::unique_ptr<CodePage> CodePageNamed(const std::string& name) {
  return std::make_unique<IconvCodePage>(name);
}

std::vector<std::string> CharacterSetsOfOtherRuns() {
  std::vector<std::string> names = {"UTF-8", "WINDOWS-1252"};
  if (const std::string locale = LocaleCharacterSet(); !locale.empty()) {
    names.insert(names.begin(), locale);
  }
  return names;
}

std::string ToSystemCodePage(std::u32string_view code_points) {
  std::string charset = LocaleCharacterSet();
  if (charset.empty()) charset = "ANSI_X3.4-1968";
  const Iconv convert(charset, kUtf32);
  std::string shown;
  for (const char32_t point : code_points) {
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    const std::optional<Iconv::Converted> converted =
        convert.valid() && !surrogate ? convert.First(Utf32(point)) : std::nullopt;
    shown += converted ? converted->output : "?";
  }
  return shown;
}

std::string InConsoleCharacterSet(std::string_view utf8) {
  std::string charset = LocaleCharacterSet();
  if (IsUtf8Name(charset)) return std::string(utf8);
  if (charset.empty()) charset = "ANSI_X3.4-1968";
  const Iconv convert(charset, kUtf32);
  std::string text;
  while (!utf8.empty()) {
    const DecodedPoint decoded = DecodeUtf8(utf8);
    utf8.remove_prefix(decoded.length);
    const std::optional<Iconv::Converted> converted =
        convert.valid() ? convert.First(Utf32(decoded.point)) : std::nullopt;
    text += converted ? converted->output : std::string(PlainLookAlike(decoded.point));
  }
  return text;
}

DisplayText DisplayPath(const std::string& path) {
  const std::string charset = LocaleCharacterSet();
  if (IsUtf8Name(charset)) return {path, ValidUtf8(path)};
  try {
    return {path, CodePageNamed(charset.empty() ? "ANSI_X3.4-1968" : charset)->ToUtf8(path)};
  } catch (const SystemError&) {
    return {path, Utf8FromUnknown(path)};
  }
}

}  // namespace pwmigrate::os
