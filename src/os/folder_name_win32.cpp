#include "os/folder_name_win32.h"

#include <vector>

#include "os/win32_helpers.h"

namespace pwmigrate::os {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsPrefixed(std::wstring_view path) {
  return path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
         (path[2] == L'?' || path[2] == L'.') && IsSeparator(path[3]);
}

// "C:" and what follows, absolute or not.
bool StartsWithDrive(std::wstring_view path) {
  return path.size() >= 2 && path[1] == L':' &&
         ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

bool IsShare(std::wstring_view path) {
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

// The names between separators, none empty.
std::vector<std::wstring> Names(std::wstring_view path) {
  std::vector<std::wstring> names;
  std::wstring name;
  for (const wchar_t c : path) {
    if (!IsSeparator(c)) {
      name += c;
    } else if (!name.empty()) {
      names.push_back(std::move(name));
      name.clear();
    }
  }
  if (!name.empty()) names.push_back(std::move(name));
  return names;
}

// An absolute path as its root ("C:", "\\server\share") and the names below
// it; a prefixed path is all root.
struct Absolute {
  std::wstring root;
  std::vector<std::wstring> names;
};

Absolute Split(std::wstring_view path) {
  if (IsPrefixed(path)) return {std::wstring(path), {}};
  if (StartsWithDrive(path)) return {std::wstring(path.substr(0, 2)), Names(path.substr(2))};
  std::vector<std::wstring> names = Names(path);
  std::wstring root = L"\\";
  for (std::size_t i = 0; i < 2 && !names.empty(); ++i) {
    root += L"\\" + names.front();
    names.erase(names.begin());
  }
  return {root, names};
}

}  // namespace

std::optional<FolderNameProblem> ProblemOfFolderName(std::wstring_view folder) {
  const bool prefixed = IsPrefixed(folder);
  std::wstring_view names = folder;
  if (prefixed) {
    names.remove_prefix(4);
  } else if (StartsWithDrive(folder)) {
    if (folder.size() == 2 || !IsSeparator(folder[2])) {
      return FolderNameProblem{FolderNameProblem::Kind::kDriveRelative, {}};
    }
    names.remove_prefix(2);
  }
  for (const std::wstring& name : Names(names)) {
    if (!prefixed && (name == L"." || name == L"..")) continue;
    if (name.back() == L'.' || name.back() == L' ') {
      return FolderNameProblem{FolderNameProblem::Kind::kEndsInDotOrBlank, Utf8(name)};
    }
  }
  return std::nullopt;
}

std::wstring ResolvedFolder(std::wstring_view folder, std::wstring_view current) {
  if (IsPrefixed(folder)) return std::wstring(folder);
  Absolute path;
  if (StartsWithDrive(folder) || IsShare(folder)) {
    path = Split(folder);
  } else {
    path = Split(current);
    // A folder from the current drive's root ("\Quorvel") keeps only its root.
    if (!folder.empty() && IsSeparator(folder[0])) path.names.clear();
    for (std::wstring& name : Names(folder)) path.names.push_back(std::move(name));
  }
  std::vector<std::wstring> resolved;
  for (const std::wstring& name : path.names) {
    if (name == L"..") {
      if (!resolved.empty()) resolved.pop_back();
    } else if (name != L".") {
      resolved.push_back(name);
    }
  }
  std::wstring joined = path.root;
  for (const std::wstring& name : resolved) {
    if (!joined.ends_with(L'\\')) joined += L'\\';
    joined += name;
  }
  if (resolved.empty() && !joined.ends_with(L'\\')) joined += L'\\';
  return joined;
}

}  // namespace pwmigrate::os
