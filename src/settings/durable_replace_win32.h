// The Windows calls that the durable replace makes (contract and reasoning in
// settings/durable_replace.h), as a seam: each member makes the call of the
// same name; a test derives from it to fail any call, at any step, with any
// error, including the states that Windows documents only for real disks
// and real scanners.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <string_view>

#include "settings/durable_replace.h"

namespace pwmigrate {

// Each member makes the call named in its comment.
class ReplaceCalls {
 public:
  virtual ~ReplaceCalls() = default;

  // CreateFileW
  virtual HANDLE Create(const std::wstring& path, DWORD access, DWORD share,
                        SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags) {
    return ::CreateFileW(path.c_str(), access, share, security, disposition, flags, nullptr);
  }
  // GetFileInformationByHandle
  virtual BOOL GetInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
    return ::GetFileInformationByHandle(file, info);
  }
  // GetSecurityInfo: 0 or the error; *descriptor is freed with LocalFree.
  virtual DWORD GetSecurity(HANDLE file, SECURITY_INFORMATION what, PSID* owner, PACL* dacl,
                            PSECURITY_DESCRIPTOR* descriptor);
  // SetSecurityInfo: 0 or the error.
  virtual DWORD SetSecurity(HANDLE file, SECURITY_INFORMATION what, PSID owner, PACL dacl);
  // SetFileInformationByHandle with FileBasicInfo
  virtual BOOL SetBasicInfo(HANDLE file, FILE_BASIC_INFO* info) {
    return ::SetFileInformationByHandle(file, FileBasicInfo, info, sizeof *info);
  }
  // WriteFile
  virtual BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written) {
    return ::WriteFile(file, bytes, size, written, nullptr);
  }
  // FlushFileBuffers
  virtual BOOL Flush(HANDLE file) { return ::FlushFileBuffers(file); }
  // CloseHandle
  virtual BOOL Close(HANDLE handle) { return ::CloseHandle(handle); }
  // MoveFileExW
  virtual BOOL Move(const std::wstring& from, const std::wstring& to, DWORD flags) {
    return ::MoveFileExW(from.c_str(), to.c_str(), flags);
  }
  // DeleteFileW
  virtual BOOL Delete(const std::wstring& path) { return ::DeleteFileW(path.c_str()); }
  // Sleep: the pause between two tries of a call that another program blocked.
  virtual void Pause(DWORD milliseconds) { ::Sleep(milliseconds); }
};

// CheckReplaceable and ReplaceDurably, with the calls made through calls.
void CheckReplaceable(ReplaceCalls& calls, const std::string& path);
ReplaceOutcome ReplaceDurably(ReplaceCalls& calls, const std::string& path,
                              std::span<const std::string_view> pieces);

}  // namespace pwmigrate
