#include <windows.h>

#include <algorithm>
#include <charconv>

#include "os/code_page.h"
#include "os/utf8.h"
#include "os/win32_helpers.h"

namespace pwmigrate::os {
namespace {

// The length of a well-formed UTF-8 sequence at the start of text, or 1.
std::size_t Utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 1;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 1;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 1;
  }
  return length;
}

// UTF-16 text in code_page, without best fit: a look-alike would show another
// name or folder; what the code page lacks becomes its default character,
// and *lacked, where given, says whether that happened (UTF-8 lacks nothing).
std::string Narrow(std::wstring_view wide, UINT code_page, BOOL* lacked = nullptr) {
  if (wide.empty()) return {};
  const bool utf8 = code_page == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL* const used_default = utf8 ? nullptr : lacked;
  const int size = ::WideCharToMultiByte(
      code_page, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                        size, nullptr, used_default);
  return narrow;
}

// One code point as UTF-16; nothing for a surrogate or what is past U+10FFFF.
void AppendUtf16(std::wstring& wide, char32_t point) {
  if (point >= 0x10000 && point <= 0x10FFFF) {
    wide += static_cast<wchar_t>(0xD800 + ((point - 0x10000) >> 10));
    wide += static_cast<wchar_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
  } else if (point < 0xD800 || (point > 0xDFFF && point < 0x10000)) {
    wide += static_cast<wchar_t>(point);
  }
}

// UTF-16 as UTF-8, an unpaired surrogate as U+FFFD.
std::string Utf8OfUtf16(std::wstring_view wide) {
  std::string utf8;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t point = wide[i];
    if (point >= 0xD800 && point <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      point = 0x10000 + ((point - 0xD800) << 10) + (wide[++i] - 0xDC00u);
    }
    AppendUtf8(utf8, point);
  }
  return utf8;
}

class WindowsCodePage final : public CodePage {
 public:
  explicit WindowsCodePage(UINT code_page) : code_page_(code_page) {
    if (!::GetCPInfo(code_page, &info_)) ThrowLastError("GetCPInfo", std::to_string(code_page));
  }

  // A single-byte code page reads every byte as a character, as Windows does;
  // in a multi-byte one, bytes that Windows reads as no character of it are
  // no text, which no cut could count.
  std::optional<std::size_t> CharLength(std::string_view text) const override {
    if (info_.MaxCharSize == 1 || static_cast<unsigned char>(text[0]) < 0x80) return 1;
    const std::size_t length = code_page_ == CP_UTF8 ? Utf8Length(text)
                               : ::IsDBCSLeadByteEx(code_page_, static_cast<BYTE>(text[0])) ? 2
                                                                                            : 1;
    // (A lead byte at the end stays alone: no character either.)
    if (!IsCharacter(text.substr(0, length))) return std::nullopt;
    return length;
  }

  std::string Name() const override { return "Codepage " + std::to_string(code_page_); }

  std::string ToUtf8(std::string_view text) const override {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(code_page_, 0, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(code_page_, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          size);
    return ValidUtf8(Utf8OfUtf16(wide));
  }

 private:
  // True where bytes are a character as Windows reads the code page: they
  // convert with MB_ERR_INVALID_CHARS (for UTF-8 the one flag Microsoft
  // allows), and, in a double-byte code page, convert back without best fit
  // and without the default character to the very same bytes (932 spells
  // some characters twice; the second spelling is no text that Windows
  // writes). UTF-8 spells every character once.
  bool IsCharacter(std::string_view bytes) const {
    wchar_t wide[8];
    const int units = ::MultiByteToWideChar(code_page_, MB_ERR_INVALID_CHARS, bytes.data(),
                                            static_cast<int>(bytes.size()), wide, 8);
    if (units <= 0) return false;
    if (code_page_ == CP_UTF8) return true;
    char back[16];
    BOOL used_default = FALSE;
    const int size = ::WideCharToMultiByte(code_page_, WC_NO_BEST_FIT_CHARS, wide, units, back,
                                           sizeof back, nullptr, &used_default);
    return !used_default &&
           std::string_view(back, static_cast<std::size_t>(std::max(size, 0))) == bytes;
  }

  UINT code_page_;
  CPINFO info_{};
};

}  // namespace

const bool kCharacterSetCanBeNamed = false;

std::unique_ptr<CodePage> SystemCodePage() { return std::make_unique<WindowsCodePage>(::GetACP()); }

std::unique_ptr<CodePage> CodePageNamed(const std::string& name) {
  UINT number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  CPINFO info{};
  // Of characters longer than two bytes only UTF-8 is an ANSI code page; the
  // others (UTF-7, GB18030, the ISO-2022 pages) are counted by no rule here.
  if (error != std::errc() || end != name.data() + name.size() || !::IsValidCodePage(number) ||
      !::GetCPInfo(number, &info) || (info.MaxCharSize > 2 && number != CP_UTF8)) {
    throw SystemError("code page", name, ERROR_INVALID_PARAMETER, Cause::kUnknownCharacterSet);
  }
  return std::make_unique<WindowsCodePage>(number);
}

std::vector<std::string> CharacterSetsOfOtherRuns() {
  return {std::to_string(::GetACP()), "65001", "1252"};
}

std::string ToSystemCodePage(std::u32string_view code_points) {
  const UINT code_page = ::GetACP();
  std::string shown;
  // One code point at a time: a character the code page lacks is one '?',
  // also where it takes two UTF-16 units (a supplementary character).
  for (const char32_t point : code_points) {
    std::wstring wide;
    if (point < 0xD800 || point > 0xDFFF) AppendUtf16(wide, point);
    BOOL lacked = FALSE;
    const std::string narrow = wide.empty() ? std::string() : Narrow(wide, code_page, &lacked);
    shown += wide.empty() || lacked ? "?" : narrow;
  }
  return shown;
}

DisplayText DisplayPath(const std::string& path) {
  std::wstring wide;
  try {
    wide = Wide(path);
  } catch (const SystemError&) {
    return {path, ValidUtf8(path)};
  }
  if (wide.starts_with(L"\\\\?\\UNC\\")) {
    wide = L"\\\\" + wide.substr(8);
  } else if (wide.starts_with(L"\\\\?\\")) {
    wide = wide.substr(4);
  }
  return {Narrow(wide, ::GetACP()), Utf8(wide)};
}

std::string InConsoleCharacterSet(std::string_view utf8) {
  const UINT oem = ::GetOEMCP();
  std::string text;
  while (!utf8.empty()) {
    const DecodedPoint decoded = DecodeUtf8(utf8);
    utf8.remove_prefix(decoded.length);
    std::wstring wide;
    AppendUtf16(wide, decoded.point);
    BOOL lacked = FALSE;
    const std::string narrow = Narrow(wide, oem, &lacked);
    text += lacked || narrow.empty() ? std::string(PlainLookAlike(decoded.point)) : narrow;
  }
  return text;
}

}  // namespace pwmigrate::os
