#include "tests/support/windows_process.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace pwmigrate::testing_support {
namespace {

std::wstring Widen(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(std::max(size, 0)));
  return wide;
}

HANDLE Inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(Long(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::wstring Quoted(const std::wstring& argument) { return L"\"" + argument + L"\""; }

}  // namespace

std::wstring Long(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\")) return path;
  return L"\\\\?\\" + path;
}

namespace {

// A file that CTest names in variable; by hand, the one this build knows.
// Read as UTF-16: the ANSI form has no letter of a folder that its code page
// lacks.
std::wstring SetPath(const wchar_t* variable, const char* built) {
  const wchar_t* set = ::_wgetenv(variable);
  std::wstring path = set != nullptr ? std::wstring(set) : Widen(built);
  if (path.starts_with(L"/")) path = L"Z:" + path;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

}  // namespace

std::wstring ExePath() { return SetPath(L"PWMIGRATE_EXE", PWMIGRATE_BUILT_EXE); }

std::wstring GuidePath() { return SetPath(L"PWMIGRATE_GUIDE", PWMIGRATE_SOURCE_GUIDE); }

ExeResult RunExe(const std::wstring& folder, const std::string& input,
                 const std::vector<std::wstring>& arguments, bool output_to_nul) {
  std::wstring command = Quoted(ExePath());
  for (const std::wstring& argument : arguments) command += L" " + Quoted(argument);
  return RunCommand(folder, command, input, output_to_nul);
}

ExeResult RunCommand(const std::wstring& folder, const std::wstring& command_line,
                     const std::string& input, bool output_to_nul) {
  wchar_t temp[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring scratch =
      std::wstring(temp) + L"pwmigrate-run-" + std::to_wstring(std::random_device()());
  MakeFolders(scratch);
  WriteFileW(scratch + L"\\in", input);
  const HANDLE in = Inheritable(scratch + L"\\in", GENERIC_READ, OPEN_EXISTING);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE out = output_to_nul
                         ? ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                         : Inheritable(scratch + L"\\out", GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = Inheritable(scratch + L"\\err", GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring command = command_line;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &startup, &process);
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::CloseHandle(err);
  ExeResult result;
  if (started) {
    if (::WaitForSingleObject(process.hProcess, 60'000) != WAIT_OBJECT_0) {
      ::TerminateProcess(process.hProcess, 255);
      ::WaitForSingleObject(process.hProcess, INFINITE);
    }
    ::GetExitCodeProcess(process.hProcess, &result.exit_code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    if (!output_to_nul) result.out = ReadFileW(scratch + L"\\out");
    result.err = ReadFileW(scratch + L"\\err");
  }
  RemoveTree(scratch);
  if (!started) throw std::runtime_error("CreateProcessW failed");
  return result;
}

void WriteFileW(const std::wstring& path, const std::string& bytes) {
  const HANDLE file = ::CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  const bool ok =
      file != INVALID_HANDLE_VALUE &&
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  if (!ok) throw std::runtime_error("cannot write a test file");
}

std::string ReadFileW(const std::wstring& path) {
  const HANDLE file =
      ::CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot read a test file");
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  ::CloseHandle(file);
  return bytes;
}

std::vector<std::wstring> NamesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(Long(folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

void MakeFolders(const std::wstring& folder) {
  for (std::size_t at = folder.find(L'\\', 3);; at = folder.find(L'\\', at + 1)) {
    ::CreateDirectoryW(Long(folder.substr(0, at)).c_str(), nullptr);
    if (at == std::wstring::npos) return;
  }
}

void RemoveTree(const std::wstring& folder) {
  for (const std::wstring& name : NamesIn(folder)) {
    const std::wstring path = folder + L"\\" + name;
    const DWORD attributes = ::GetFileAttributesW(Long(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      RemoveTree(path);
    } else {
      ::SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileW(Long(path).c_str());
    }
  }
  ::RemoveDirectoryW(Long(folder).c_str());
}

}  // namespace pwmigrate::testing_support
