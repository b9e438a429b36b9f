// Small helpers shared by the Windows twins: errors, text of sized calls,
// and paths. Inside the tool a path is UTF-8 text; every call of the system
// gets it as UTF-16, made absolute and given the "\\?\" prefix, so that no
// code page can change a character of it (the ANSI calls turn what the code
// page lacks into '?' or a look-alike) and no length limit applies.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "os/file_identity.h"
#include "os/process.h"
#include "os/system_error.h"

namespace pwmigrate::os {

// Opens that leave every kind of access to others: reading must not block
// the product or a scanner.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The largest piece one ReadFile or WriteFile call is asked to move.
constexpr std::size_t kMaxChunk = 1 << 30;

// Codes that winerror.h of MinGW-w64 may lack, as Microsoft documents them.
constexpr DWORD kErrorFileReadOnly = 6009;  // ERROR_FILE_READ_ONLY
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

inline bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The error of the call that just failed, GetLastError read first.
[[noreturn]] inline void ThrowLastError(std::string operation, std::string path,
                                        Access access = Access::kWrite) {
  const DWORD error = ::GetLastError();
  throw SystemErrorOf(std::move(operation), std::move(path), static_cast<int>(error), access);
}

// The text that call(buffer, size) puts into a buffer, for the many calls
// that return 0 on failure, the text's length when it fits, and otherwise
// the size they need: the buffer grows until it fits, so no length cuts it.
template <typename Call>
std::wstring TextOfSizedCall(Call call, const std::string& operation, const std::string& path) {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = call(text.data(), static_cast<DWORD>(text.size()));
    if (length == 0) ThrowLastError(operation, path);
    if (length < text.size()) {
      text.resize(length);
      return text;
    }
    text.resize(length);
  }
}

// What identifies the state of the file that the information describes.
// (os/target_win32.h's IdentityOf takes FileIdInfo's 128-bit identifier
// where the system gives one.)
inline FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {.device = info.dwVolumeSerialNumber,
          .file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
          .size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
          .modified = static_cast<std::int64_t>(
              (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
              info.ftLastWriteTime.dwLowDateTime)};
}

// UTF-16 from UTF-8; throws for bytes that are no UTF-8.
inline std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
  if (size == 0) ThrowLastError("UTF-16 of", std::string(utf8));
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), size);
  return wide;
}

// UTF-8 from UTF-16; throws for a lone surrogate, which no UTF-8 can hold, so
// that such a name can never become another one.
inline std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                            static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (size == 0) ThrowLastError("UTF-8 of", "a path");
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                        utf8.data(), size, nullptr, nullptr);
  return utf8;
}

// True for a path that starts at a drive's root ("C:\\") or a share
// ("\\\\server\\share").
inline bool IsAbsolute(std::wstring_view path) {
  return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         path.starts_with(L"\\\\") || path.starts_with(L"//");
}

// The path with the prefix that lifts the length limit and turns off every
// rewriting of the name: "\\?\C:\..." or "\\?\UNC\server\share\...". An absolute path
// gets the prefix as it is, only its separators made backslashes, one
// between two names, so that a folder named "x." or "x " stays itself
// (GetFullPathNameW would strip the dot or the blank and name the sibling
// "x"); only a relative path is made absolute first. A path that has a
// prefix stays.
inline std::wstring ExtendedPath(const std::string& path) {
  std::wstring wide = Wide(path);
  if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  if (!IsAbsolute(wide)) {
    wide = TextOfSizedCall(
        [&](wchar_t* buffer, DWORD size) {
          return ::GetFullPathNameW(wide.c_str(), size, buffer, nullptr);
        },
        "GetFullPathNameW", path);
  }
  const bool share = wide.starts_with(L"\\\\") || wide.starts_with(L"//");
  std::wstring joined;
  for (const wchar_t c : std::wstring_view(wide).substr(share ? 2 : 0)) {
    const wchar_t separated = c == L'/' ? L'\\' : c;
    if (separated == L'\\' && joined.ends_with(L'\\')) continue;
    joined += separated;
  }
  return (share ? L"\\\\?\\UNC\\" : L"\\\\?\\") + joined;
}

// A path from the system without its "\\?\" prefix, as UTF-8.
inline std::string PlainPath(std::wstring path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    path = L"\\\\" + path.substr(8);
  } else if (path.starts_with(L"\\\\?\\")) {
    path = path.substr(4);
  }
  return Utf8(path);
}

}  // namespace pwmigrate::os
