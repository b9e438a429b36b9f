// What went wrong, as the operator is told it (Cause), and the error of a
// call of the operating system or of a state of a file that the system
// reports: what the os layer throws. The tool's other errors (errors.h)
// share the base.
#pragma once

#include <stdexcept>
#include <string>

namespace pwmigrate {

// What went wrong, as far as it matters to the operator: each has its own
// cause line (failure_cause.cpp).
enum class Cause {
  kOther,                // none of the below: the system's own words are shown
  kReadOnly,             // the file has no write permission for anyone
  kImmutable,            // the file or folder is immutable or append-only (chattr)
  kCannotRead,           // the running user may not read the file or folder
  kCannotWrite,          // the running user may not write the file or make files in the folder
  kInUse,                // another program has the file open, past every wait
  kLookedAt,             // another program keeps looking at the file, past every wait (Windows)
  kSecondRun,            // another run of the tool holds the folder
  kLockUnavailable,      // the lock file exists but cannot be opened (another user's)
  kDiskFull,             // no space left on the volume
  kQuotaExceeded,        // the running user's quota on the volume is used up
  kFileTooLarge,         // the file would pass the size a file may have (a limit)
  kFolderUnreadable,     // the working folder is gone or cannot be read
  kNotAFile,             // a folder or a device where the file should be
  kNameCannotBeSection,  // a user name that no section header can hold
  kNulByte,              // a NUL byte in a line that the run reads
  kBigEndianText,        // UTF-16 big-endian text, which the product cannot read
  kHardLinks,            // the file has a second name that a replace would split off
  kDanglingLink,         // a link in the file's place that leads nowhere
  kUntrustedLink,        // another user's link to a file that user does not own
  kMountPoint,           // the file is mounted over its name (a bind mount)
  kChangedDuringRun,     // another program changed or replaced the file during the run
  kSaveDisplaced,   // two saves of another program met the move: one kept under a name of its own
  kNameTaken,       // another program made a file at a new name the run wanted
  kCopyDoesNotFit,  // the copy shares no evidence of a cut with the file (CopyMismatch)
  kCopyDoubted,     // the copy's owner or writers are not the file's (CopyDoubted)
  kCopyNoSettingsFile,         // the copy to restore does not read as a settings file with users
  kCopySharesNoUser,           // the copy to restore lists none of the file's users
  kCopyNotWhole,               // the copy to restore lost a user's section that the file has
  kCopyNotARecord,             // the file shows too little evidence of descent from the copy
  kNoCopy,                     // a restore without a copy
  kPasswordNotInCharacterSet,  // a password to cut is no text of the run's character set
  kUnknownCharacterSet,        // a character set that iconv does not know, or cannot count
  kOwnerCannotBeSet,           // the file's owner cannot be given to its new content
  kAttributeCannotBeSet,       // an extended attribute or a label cannot be given to it
  kEncrypted,                  // EFS encryption, which the new file cannot carry
  kLocaleMissing,              // the locale the environment names is not installed
  kVirtualStore,               // Windows shows the product another copy of the file
  kConsole,                    // standard input or output failed
  kNewFileHeld,             // another program (a virus scanner) holds the new file, past every wait
  kLockFileLeft,            // a lock file is there that may be the last run's, going (waited)
  kLockIsFolder,            // a folder stands at the lock file's name
  kNotEnoughRoom,           // the check found too little room for what the run writes
  kNotEnoughRoomToRestore,  // the same for what a restore writes
  kIoError,                 // the disk or the network reports an input/output error
  kNameTooLong,             // a name or path longer than the file system takes
  kReadOnlyFileSystem,      // the file system is mounted (or the medium is) read-only
  kOutOfMemory,             // no memory to read the file
  kNetwork,                 // the connection to a network share is lost
  kTooManyOpenFiles,        // the system can open no further file
  kReparsePoint,            // a placeholder, deduplicated or otherwise filtered file
  kDaclDiffers,             // the new file would get other permissions than the file's
};

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The name under which the last-chance report shows this error. It is
  // output the operators know ("EInOutError"), not a C++ type name.
  virtual const char* ReportName() const noexcept = 0;
  virtual Cause cause() const noexcept = 0;
  // The code address of the statement that raised the error, where it was
  // taken; nullptr otherwise.
  virtual const void* RaisedAt() const noexcept { return nullptr; }
};

// A call of the operating system that failed, or a state of a file that the
// system reports and that stops the run: what was done, on which path, the
// system's error number (errno, or GetLastError on Windows) and what it means
// to the operator. subject adds what the cause names besides the path (an
// owner, an attribute). The os layer decides the cause (os::SystemErrorOf).
class SystemError final : public Error {
 public:
  SystemError(std::string operation, std::string path, int code, Cause cause,
              std::string subject = {});
  const char* ReportName() const noexcept override { return "EOSError"; }
  Cause cause() const noexcept override { return cause_; }
  const std::string& operation() const noexcept { return operation_; }
  const std::string& path() const noexcept { return path_; }
  int code() const noexcept { return code_; }
  const std::string& subject() const noexcept { return subject_; }
  // True when the change did reach the file and only making it durable
  // failed afterwards.
  bool written() const noexcept { return written_; }
  void MarkWritten() noexcept { written_ = true; }
  // True when the move was made and the look after it found the name not
  // holding the new file: another program changed or replaced it, and the
  // change may stand in the file or not.
  bool moved() const noexcept { return moved_; }
  void MarkMoved() noexcept { moved_ = true; }

 private:
  std::string operation_;
  std::string path_;
  int code_;
  Cause cause_;
  std::string subject_;
  bool written_ = false;
  bool moved_ = false;
};

}  // namespace pwmigrate
