// The Windows calls that a write's steps make (os/replace_steps_win32.cpp),
// as a seam: each member makes the call named in its comment. A test derives
// from it to answer a call as only real Windows can (an owner, a SACL, EFS,
// a named stream, a token's rights) or to fail any call with any error.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace pwmigrate::os {

class Win32Calls {
 public:
  virtual ~Win32Calls() = default;

  // CreateFileW
  virtual HANDLE Create(const std::wstring& path, DWORD access, DWORD share,
                        SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags);
  // GetFileInformationByHandle
  virtual BOOL GetInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
  // GetSecurityInfo of the parts in `what`, as one self-relative descriptor
  // (freed with LocalFree): 0 or the error.
  virtual DWORD GetSecurity(HANDLE file, SECURITY_INFORMATION what,
                            PSECURITY_DESCRIPTOR* descriptor);
  // SetSecurityInfo: 0 or the error.
  virtual DWORD SetSecurity(HANDLE file, SECURITY_INFORMATION what, PSID owner, PSID group,
                            PACL dacl, PACL sacl);
  // SetFileInformationByHandle with FileBasicInfo
  virtual BOOL SetBasicInfo(HANDLE file, FILE_BASIC_INFO* info);
  // DeviceIoControl with FSCTL_SET_COMPRESSION
  virtual BOOL SetCompression(HANDLE file, USHORT format);
  // WriteFile
  virtual BOOL Write(HANDLE file, const void* bytes, DWORD size, DWORD* written);
  // ReadFile
  virtual BOOL Read(HANDLE file, void* bytes, DWORD size, DWORD* read);
  // FlushFileBuffers
  virtual BOOL Flush(HANDLE file);
  // CloseHandle
  virtual BOOL Close(HANDLE handle);
  // MoveFileExW
  virtual BOOL Move(const std::wstring& from, const std::wstring& to, DWORD flags);
  // DeleteFileW
  virtual BOOL Delete(const std::wstring& path);
  // FindFirstStreamW and FindNextStreamW: the names of the file's named data
  // streams (":name:$DATA"); false with the error when they cannot be listed.
  virtual bool Streams(const std::wstring& path, std::vector<std::wstring>& names);

  // From the process's token (GetTokenInformation): whether the running
  // user may make owner the owner of a file without a privilege: it is the
  // user, or a group of the token that is enabled and may own objects
  // (SE_GROUP_OWNER).
  virtual bool MayOwn(PSID owner);
  // Whether the token holds the privilege (enabled or not).
  virtual bool Holds(const wchar_t* privilege);
  // AdjustTokenPrivileges: enables the privilege; true when it is now
  // enabled, *was_enabled telling how it was.
  virtual bool Enable(const wchar_t* privilege, bool* was_enabled);
  // AdjustTokenPrivileges: disables the privilege again.
  virtual void Disable(const wchar_t* privilege);
  // The integrity level of the token (the RID of its label, such as 0x2000
  // for medium, 0x3000 for high).
  virtual DWORD IntegrityLevel();
};

}  // namespace pwmigrate::os
