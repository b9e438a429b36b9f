// The Windows calls that the target and a write's steps make
// (os/target_win32.cpp, os/replace_steps_win32.cpp) and the console's, as a
// seam: each member makes the call named in its comment. A test derives from
// it to answer a call as only real Windows can (an owner, a SACL, EFS, a
// named stream, a token's rights, a console) or to fail any call with any
// error.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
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
  // GetFinalPathNameByHandleW (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS), of
  // any length: false with the error where there is none.
  virtual bool FinalPath(HANDLE file, std::wstring& path);
  // GetFileAttributesW: INVALID_FILE_ATTRIBUTES with the error, or the
  // attributes.
  virtual DWORD Attributes(const std::wstring& path);
  // FindFirstFileExW and FindNextFileW: what the pattern finds in its
  // folder; false with the error where nothing can be listed.
  virtual bool List(const std::wstring& pattern, std::vector<WIN32_FIND_DATAW>& found);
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

  // GetConsoleMode: true when the handle is a console's.
  virtual bool IsConsole(HANDLE handle);
  // WriteConsoleW
  virtual BOOL WriteConsole(HANDLE console, const wchar_t* text, DWORD size, DWORD* written);
  // GetUserObjectInformationW(UOI_FLAGS) of the process's window station:
  // whether it is visible (WSF_VISIBLE), that is, whether anyone can see its
  // consoles; true where it cannot be told.
  virtual bool WindowStationIsVisible();
};

// A handle of the seam, closed through it when it goes out of scope.
class Handle {
 public:
  Handle(Win32Calls& calls, HANDLE handle) : calls_(&calls), handle_(handle) {}
  Handle(Handle&& other) noexcept
      : calls_(other.calls_), handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      calls_ = other.calls_;
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Reset(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

 private:
  void Reset() {
    if (valid()) calls_->Close(std::exchange(handle_, INVALID_HANDLE_VALUE));
  }
  Win32Calls* calls_;
  HANDLE handle_;
};

}  // namespace pwmigrate::os
