// The Windows calls that the target and a write's steps make
// (os/target_win32.cpp, os/replace_steps_win32.cpp), the console's and its
// interrupts' (os/interrupts_win32.h), as a seam: each member makes the call
// named in its comment. A test derives from it to answer a call as only real
// Windows can (an owner, a SACL, EFS, a named stream, a token's rights, a
// console, its events) or to fail any call with any error.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pwmigrate::os {

// FILE_PIPE_CLOSING_STATE of the WDK: the other end of the pipe is closed.
constexpr ULONG kPipeClosing = 4;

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
  // SetFileInformationByHandle with FileRenameInfoEx: renames the file open
  // at file (with DELETE) to `to`, with the FILE_RENAME_FLAG_* flags.
  virtual BOOL RenameByHandle(HANDLE file, const std::wstring& to, DWORD flags);
  // GetFileInformationByHandleEx with FileIdInfo: the volume's 64-bit serial
  // number and the file's 128-bit identifier, which ReFS needs (its 64-bit
  // file index is not unique). False where the system has none.
  virtual bool FileId(HANDLE file, std::uint64_t* volume, std::uint64_t* low, std::uint64_t* high);
  // GetFileInformationByHandleEx with FileAttributeTagInfo: the reparse tag
  // of a file that is a reparse point (0 for none).
  virtual bool ReparseTag(HANDLE file, DWORD* tag);
  // GetFinalPathNameByHandleW (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS), of
  // any length: false with the error where there is none.
  virtual bool FinalPath(HANDLE file, std::wstring& path);
  // GetDiskFreeSpaceExW: the bytes free to the running user (its quota
  // counted) on the volume of folder.
  virtual bool FreeSpace(const std::wstring& folder, ULARGE_INTEGER* available);
  // GetVolumePathNameW, then GetDiskFreeSpaceW of the root it gives (the
  // call takes a volume's root, not any folder): the bytes of one cluster
  // of the volume that folder is on; false where it cannot be told.
  virtual bool ClusterSize(const std::wstring& folder, std::uint64_t* bytes);
  // GetFileAttributesW: INVALID_FILE_ATTRIBUTES with the error, or the
  // attributes.
  virtual DWORD Attributes(const std::wstring& path);
  // FindFirstFileExW and FindNextFileW: what the pattern finds in its
  // folder; false with the error where nothing can be listed.
  virtual bool List(const std::wstring& pattern, std::vector<WIN32_FIND_DATAW>& found);
  // DeleteFileW
  virtual BOOL Delete(const std::wstring& path);
  // SetFileInformationByHandle with FileDispositionInfo: the file open at
  // file (with DELETE) goes when its last handle is closed.
  virtual BOOL MarkForDeletion(HANDLE file);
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
  // NtQueryObject with ObjectBasicInformation: the access the handle was
  // granted; false where the system does not tell.
  virtual bool GrantedAccess(HANDLE handle, ACCESS_MASK* access);
  // NtQueryInformationFile with FilePipeLocalInformation: the state of a pipe
  // of Windows' pipe file system as its NamedPipeState (kPipeClosing once
  // the other end has closed); false for a handle that is no such pipe.
  virtual bool PipeState(HANDLE pipe, ULONG* state);
  // GetUserObjectInformationW(UOI_FLAGS) of the process's window station:
  // whether it is visible (WSF_VISIBLE), that is, whether anyone can see its
  // consoles; true where it cannot be told.
  virtual bool WindowStationIsVisible();

  // SetConsoleCtrlHandler: adds (or removes) the process's handler of the
  // console's events.
  virtual BOOL SetCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
  // WaitForSingleObject
  virtual DWORD Wait(HANDLE object, DWORD milliseconds);
  // ExitProcess: ends the process with the exit code. A test's stands in
  // and returns.
  virtual void Exit(UINT code);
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
