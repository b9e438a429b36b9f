// The Linux calls that the target and a write's steps make
// (os/target_linux.cpp, os/replace_steps_linux.cpp), as a seam: each member
// makes the call named in its comment, with the same arguments and the same
// answer (-1 with errno on failure). A test derives from it to act at any
// call or to fail it with any error; the tests' preloaded fault library
// (tests/support/fault_shim.cpp) still meets every call beneath it.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace pwmigrate::os {

class LinuxCalls {
 public:
  virtual ~LinuxCalls() = default;

  // open
  virtual int Open(const char* path, int flags, mode_t mode = 0);
  // openat
  virtual int OpenAt(int dir, const char* name, int flags, mode_t mode = 0);
  // close
  virtual int Close(int fd);
  // fstatat
  virtual int StatAt(int dir, const char* name, struct stat* info, int flags);
  // fstat
  virtual int Stat(int fd, struct stat* info);
  // stat
  virtual int StatPath(const char* path, struct stat* info);
  // statx with STATX_BASIC_STATS
  virtual int StatX(int dir, const char* name, int flags, struct statx* info);
  // read
  virtual ssize_t Read(int fd, void* buffer, size_t size);
  // write
  virtual ssize_t Write(int fd, const void* bytes, size_t size);
  // fsync
  virtual int Fsync(int fd);
  // renameat
  virtual int RenameAt(int from_dir, const char* from, int to_dir, const char* to);
  // renameat2 with the RENAME_* flags
  virtual int RenameAt2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
  // linkat
  virtual int LinkAt(int from_dir, const char* from, int to_dir, const char* to, int flags);
  // unlinkat
  virtual int UnlinkAt(int dir, const char* name, int flags);
  // faccessat
  virtual int AccessAt(int dir, const char* name, int mode, int flags);
  // fchown
  virtual int Chown(int fd, uid_t owner, gid_t group);
  // fchmod
  virtual int Chmod(int fd, mode_t mode);
  // flistxattr
  virtual ssize_t ListAttributes(int fd, char* names, size_t size);
  // fgetxattr
  virtual ssize_t GetAttribute(int fd, const char* name, void* value, size_t size);
  // fsetxattr
  virtual int SetAttribute(int fd, const char* name, const void* value, size_t size, int flags);
  // fremovexattr
  virtual int RemoveAttribute(int fd, const char* name);
  // ioctl with FS_IOC_GETFLAGS
  virtual int GetFlags(int fd, int* flags);
  // flock
  virtual int Lock(int fd, int operation);
  // fstatvfs
  virtual int StatFileSystem(int fd, struct statvfs* info);
  // fpathconf with _PC_NAME_MAX
  virtual long LongestName(int fd);
  // realpath, of any length: nullopt with errno where it fails.
  virtual std::optional<std::string> RealPath(const char* path);
  // geteuid
  virtual uid_t EffectiveUser();

  // A name in a folder, with the inode number its entry gives.
  struct Entry {
    std::string name;
    ino_t inode;
  };
  // openat of "." in dir, fdopendir, readdir and closedir: the entries of
  // the folder open at dir, read through a descriptor of their own (reading
  // moves the position of the one read), "." and ".." among them; false
  // where the folder cannot be read. Throws std::bad_alloc.
  virtual bool List(int dir, std::vector<Entry>& found);
};

}  // namespace pwmigrate::os
