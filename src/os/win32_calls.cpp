#include "os/win32_calls.h"

#include <aclapi.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <memory>

#include "os/win32_helpers.h"

namespace pwmigrate::os {
namespace {

// What the token tells of one class, in a buffer of the size it asks for;
// empty when it cannot be had.
std::unique_ptr<char[]> TokenInformation(Win32Calls& calls, TOKEN_INFORMATION_CLASS what) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return nullptr;
  const Handle token(calls, raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), what, nullptr, 0, &size);
  if (size == 0) return nullptr;
  auto buffer = std::make_unique<char[]>(size);
  if (!::GetTokenInformation(token.get(), what, buffer.get(), size, &size)) return nullptr;
  return buffer;
}

bool Adjust(Win32Calls& calls, const wchar_t* privilege, DWORD attributes, bool* was_enabled) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) {
    return false;
  }
  const Handle token(calls, raw);
  TOKEN_PRIVILEGES wanted{1, {{{0, 0}, attributes}}};
  if (!::LookupPrivilegeValueW(nullptr, privilege, &wanted.Privileges[0].Luid)) return false;
  TOKEN_PRIVILEGES before{};
  DWORD size = sizeof before;
  // Succeeds also when the token lacks the privilege: ERROR_NOT_ALL_ASSIGNED
  // tells that.
  if (!::AdjustTokenPrivileges(token.get(), FALSE, &wanted, sizeof before, &before, &size) ||
      ::GetLastError() != ERROR_SUCCESS) {
    return false;
  }
  if (was_enabled != nullptr) {
    // An unchanged privilege is not listed in the previous state.
    *was_enabled =
        before.PrivilegeCount == 0 || (before.Privileges[0].Attributes & SE_PRIVILEGE_ENABLED) != 0;
  }
  return true;
}

}  // namespace

HANDLE Win32Calls::Create(const std::wstring& path, DWORD access, DWORD share,
                          SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags) {
  return ::CreateFileW(path.c_str(), access, share, security, disposition, flags, nullptr);
}

BOOL Win32Calls::GetInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
  return ::GetFileInformationByHandle(file, info);
}

DWORD Win32Calls::GetSecurity(HANDLE file, SECURITY_INFORMATION what,
                              PSECURITY_DESCRIPTOR* descriptor) {
  return ::GetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, nullptr, nullptr,
                           descriptor);
}

DWORD Win32Calls::SetSecurity(HANDLE file, SECURITY_INFORMATION what, PSID owner, PSID group,
                              PACL dacl, PACL sacl) {
  return ::SetSecurityInfo(file, SE_FILE_OBJECT, what, owner, group, dacl, sacl);
}

BOOL Win32Calls::SetBasicInfo(HANDLE file, FILE_BASIC_INFO* info) {
  return ::SetFileInformationByHandle(file, FileBasicInfo, info, sizeof *info);
}

BOOL Win32Calls::SetCompression(HANDLE file, USHORT format) {
  DWORD returned = 0;
  return ::DeviceIoControl(file, FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0,
                           &returned, nullptr);
}

BOOL Win32Calls::Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) {
  return ::WriteFile(file, bytes, size, written, nullptr);
}

BOOL Win32Calls::Read(HANDLE file, void* bytes, DWORD size, DWORD* read) {
  return ::ReadFile(file, bytes, size, read, nullptr);
}

BOOL Win32Calls::Flush(HANDLE file) { return ::FlushFileBuffers(file); }

BOOL Win32Calls::Close(HANDLE handle) { return ::CloseHandle(handle); }

BOOL Win32Calls::Move(const std::wstring& from, const std::wstring& to, DWORD flags) {
  return ::MoveFileExW(from.c_str(), to.c_str(), flags);
}

BOOL Win32Calls::Delete(const std::wstring& path) { return ::DeleteFileW(path.c_str()); }

BOOL Win32Calls::MarkForDeletion(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

namespace {

// Microsoft's FILE_RENAME_INFO of FileRenameInfoEx, whose first member the
// flags are (MinGW-w64's for Windows 7 has no such member).
struct RenameInformation {
  DWORD flags;
  HANDLE root;
  DWORD length;  // of name, in bytes
  WCHAR name[1];
};

// Microsoft's FILE_ID_INFO.
struct IdInformation {
  ULONGLONG volume;
  BYTE id[16];
};

constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr auto kFileAttributeTagInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(9);

}  // namespace

BOOL Win32Calls::RenameByHandle(HANDLE file, const std::wstring& to, DWORD flags) {
  const std::size_t size = sizeof(RenameInformation) + to.size() * sizeof(wchar_t);
  std::vector<char> buffer(size, '\0');
  auto* info = reinterpret_cast<RenameInformation*>(buffer.data());
  info->flags = flags;
  info->root = nullptr;
  info->length = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::copy(to.begin(), to.end(), info->name);
  return ::SetFileInformationByHandle(file, kFileRenameInfoEx, info, static_cast<DWORD>(size));
}

bool Win32Calls::FileId(HANDLE file, std::uint64_t* volume, std::uint64_t* low,
                        std::uint64_t* high) {
  IdInformation info{};
  if (!::GetFileInformationByHandleEx(file, kFileIdInfo, &info, sizeof info)) return false;
  *volume = info.volume;
  *low = *high = 0;
  for (int i = 0; i < 8; ++i) {
    *low |= static_cast<std::uint64_t>(info.id[i]) << (8 * i);
    *high |= static_cast<std::uint64_t>(info.id[8 + i]) << (8 * i);
  }
  return true;
}

bool Win32Calls::ReparseTag(HANDLE file, DWORD* tag) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(file, kFileAttributeTagInfo, &info, sizeof info)) {
    return false;
  }
  *tag = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info.ReparseTag : 0;
  return true;
}

bool Win32Calls::FinalPath(HANDLE file, std::wstring& path) {
  path.assign(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return false;
    if (length < path.size()) {
      path.resize(length);
      return true;
    }
    path.resize(length);
  }
}

bool Win32Calls::FreeSpace(const std::wstring& folder, ULARGE_INTEGER* available) {
  // GetDiskFreeSpaceExW takes a folder, with its final backslash.
  const std::wstring path = folder.ends_with(L'\\') ? folder : folder + L'\\';
  return ::GetDiskFreeSpaceExW(path.c_str(), available, nullptr, nullptr) != FALSE;
}

bool Win32Calls::ClusterSize(const std::wstring& folder, std::uint64_t* bytes) {
  // The root is the path itself or a part of it, with its final backslash.
  std::wstring root(folder.size() + MAX_PATH, L'\0');
  if (!::GetVolumePathNameW(folder.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
    return false;
  }
  DWORD sectors = 0, sector_bytes = 0, free_clusters = 0, clusters = 0;
  if (!::GetDiskFreeSpaceW(root.c_str(), &sectors, &sector_bytes, &free_clusters, &clusters)) {
    return false;
  }
  *bytes = static_cast<std::uint64_t>(sectors) * sector_bytes;
  return true;
}

DWORD Win32Calls::Attributes(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str());
}

bool Win32Calls::List(const std::wstring& pattern, std::vector<WIN32_FIND_DATAW>& found) {
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    found.push_back(entry);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return true;
}

bool Win32Calls::Streams(const std::wstring& path, std::vector<std::wstring>& names) {
  WIN32_FIND_STREAM_DATA found{};
  const HANDLE search = ::FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &found, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    names.emplace_back(found.cStreamName);
  } while (::FindNextStreamW(search, &found));
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  ::SetLastError(error);
  return error == ERROR_HANDLE_EOF;
}

bool Win32Calls::MayOwn(PSID owner) {
  if (const auto user = TokenInformation(*this, TokenUser)) {
    if (::EqualSid(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, owner)) return true;
  }
  const auto groups = TokenInformation(*this, TokenGroups);
  if (!groups) return false;
  const TOKEN_GROUPS* list = reinterpret_cast<TOKEN_GROUPS*>(groups.get());
  for (DWORD i = 0; i < list->GroupCount; ++i) {
    const DWORD attributes = list->Groups[i].Attributes;
    if ((attributes & SE_GROUP_OWNER) != 0 && (attributes & SE_GROUP_ENABLED) != 0 &&
        ::EqualSid(list->Groups[i].Sid, owner)) {
      return true;
    }
  }
  return false;
}

bool Win32Calls::Holds(const wchar_t* privilege) {
  LUID luid{};
  if (!::LookupPrivilegeValueW(nullptr, privilege, &luid)) return false;
  const auto privileges = TokenInformation(*this, TokenPrivileges);
  if (!privileges) return false;
  const TOKEN_PRIVILEGES* list = reinterpret_cast<TOKEN_PRIVILEGES*>(privileges.get());
  for (DWORD i = 0; i < list->PrivilegeCount; ++i) {
    if (list->Privileges[i].Luid.LowPart == luid.LowPart &&
        list->Privileges[i].Luid.HighPart == luid.HighPart) {
      return true;
    }
  }
  return false;
}

bool Win32Calls::Enable(const wchar_t* privilege, bool* was_enabled) {
  return Adjust(*this, privilege, SE_PRIVILEGE_ENABLED, was_enabled);
}

void Win32Calls::Disable(const wchar_t* privilege) { Adjust(*this, privilege, 0, nullptr); }

DWORD Win32Calls::IntegrityLevel() {
  const auto label = TokenInformation(*this, TokenIntegrityLevel);
  if (!label) return SECURITY_MANDATORY_MEDIUM_RID;
  const PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(label.get())->Label.Sid;
  return *::GetSidSubAuthority(sid, *::GetSidSubAuthorityCount(sid) - 1u);
}

bool Win32Calls::IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != FALSE;
}

BOOL Win32Calls::WriteConsole(HANDLE console, const wchar_t* text, DWORD size, DWORD* written) {
  return ::WriteConsoleW(console, text, size, written, nullptr);
}

bool Win32Calls::WindowStationIsVisible() {
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (!::GetUserObjectInformationW(::GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags,
                                   &needed)) {
    return true;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool Win32Calls::GrantedAccess(HANDLE handle, ACCESS_MASK* access) {
  PUBLIC_OBJECT_BASIC_INFORMATION info{};
  ULONG size = 0;
  if (!NT_SUCCESS(::NtQueryObject(handle, ObjectBasicInformation, &info, sizeof info, &size))) {
    return false;
  }
  *access = info.GrantedAccess;
  return true;
}

bool Win32Calls::PipeState(HANDLE pipe, ULONG* state) {
  // FILE_PIPE_LOCAL_INFORMATION and its class number, as the WDK documents
  // them.
  struct PipeLocalInformation {
    ULONG type, configuration, maximum_instances, current_instances, inbound_quota,
        read_data_available, outbound_quota, write_quota_available, state, end;
  } info{};
  constexpr auto kFilePipeLocalInformation = static_cast<FILE_INFORMATION_CLASS>(24);
  IO_STATUS_BLOCK status{};
  if (!NT_SUCCESS(
          ::NtQueryInformationFile(pipe, &status, &info, sizeof info, kFilePipeLocalInformation))) {
    return false;
  }
  *state = info.state;
  return true;
}

BOOL Win32Calls::SetCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  return ::SetConsoleCtrlHandler(handler, add);
}

DWORD Win32Calls::Wait(HANDLE object, DWORD milliseconds) {
  return ::WaitForSingleObject(object, milliseconds);
}

void Win32Calls::Exit(UINT code) { ::ExitProcess(code); }

}  // namespace pwmigrate::os
