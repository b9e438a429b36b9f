// The tool's errors. Every failure of the run is one of these (or a standard
// exception such as std::bad_alloc); the run shows one fixed text for all of
// them and, on standard error, the cause in the operator's words
// (failure_cause.h); the last-chance report names the one that escaped it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace pwmigrate {

// What went wrong, as far as it matters to the operator: each has its own
// cause line (failure_cause.cpp).
enum class Cause {
  kOther,                // none of the below: the system's own words are shown
  kReadOnly,             // the file has no write permission for anyone
  kNoPermission,         // the running user may not read or write it
  kInUse,                // another program holds the file, past every retry
  kSecondRun,            // another run of the tool holds the folder
  kDiskFull,             // no space left, or a quota or size limit reached
  kFolderUnreadable,     // the working folder is gone or cannot be read
  kNotAFile,             // a folder or a device where the file should be
  kNameCannotBeSection,  // a user name that no section header can hold
  kNulByte,              // a NUL byte in a line that the run reads
  kBigEndianText,        // UTF-16 big-endian text, which the product cannot read
  kHardLinks,            // the file has a second name that a replace would split off
  kDanglingLink,         // a link in the file's place that leads nowhere
  kVirtualStore,         // Windows shows the product another copy of the file
  kConsole,              // standard input or output failed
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

// A call of the operating system that failed: what was done, on which path,
// and the system's error number (errno, or GetLastError on Windows). The
// cause is read from the number (os::CauseOf) unless the caller knows better.
class SystemError final : public Error {
 public:
  SystemError(std::string operation, std::string path, int code);
  SystemError(std::string operation, std::string path, int code, Cause cause);
  const char* ReportName() const noexcept override { return "EOSError"; }
  Cause cause() const noexcept override { return cause_; }
  const std::string& operation() const noexcept { return operation_; }
  const std::string& path() const noexcept { return path_; }
  int code() const noexcept { return code_; }

 private:
  std::string operation_;
  std::string path_;
  int code_;
  Cause cause_;
};

// A settings file that cannot be read, cannot be written, or cannot hold
// what was to be written. The message names the path; subject names what in
// the file is at fault (a user name), where that is known; a failure of the
// system keeps that system error.
class SettingsError final : public Error {
 public:
  SettingsError(std::string message, std::string path, Cause cause, std::string subject = {});
  SettingsError(std::string message, std::string path, const SystemError& system);
  const char* ReportName() const noexcept override { return "EIniFileException"; }
  Cause cause() const noexcept override { return cause_; }
  const std::string& path() const noexcept { return path_; }
  const std::string& subject() const noexcept { return subject_; }
  // The failed call of the system; nullptr when the file's content is at fault.
  const SystemError* system() const noexcept { return system_ ? &*system_ : nullptr; }
  // True when the value did reach the file and only a later step failed (the
  // flush that makes the move durable).
  bool written() const noexcept { return written_; }
  void MarkWritten() noexcept { written_ = true; }

 private:
  std::string path_;
  Cause cause_;
  std::string subject_;
  std::optional<SystemError> system_;
  bool written_ = false;
};

// A console read or write that failed, with the system's error number;
// the message is "E/A-Fehler <number>". The only error that can escape the
// failure ending, so it keeps the address for the report.
class ConsoleError final : public Error {
 public:
  explicit ConsoleError(int code);
  const char* ReportName() const noexcept override { return "EInOutError"; }
  Cause cause() const noexcept override { return Cause::kConsole; }
  const void* RaisedAt() const noexcept override { return raised_at_; }
  int code() const noexcept { return code_; }

 private:
  int code_;
  const void* raised_at_;
};

}  // namespace pwmigrate
