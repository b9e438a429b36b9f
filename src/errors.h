// The tool's errors. Every failure of the run is one of these (or a standard
// exception such as std::bad_alloc); the run shows one fixed text for all of
// them, and the last-chance report names the one that escaped it.
#pragma once

#include <stdexcept>
#include <string>

namespace pwmigrate {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The name under which the last-chance report shows this error. It is
  // output the operators know ("EInOutError"), not a C++ type name.
  virtual const char* ReportName() const noexcept = 0;
  // The code address of the statement that raised the error, where it was
  // taken; nullptr otherwise.
  virtual const void* RaisedAt() const noexcept { return nullptr; }
};

// A call of the operating system that failed: what was done, on which path,
// and the system's error number (errno, or GetLastError on Windows).
class SystemError final : public Error {
 public:
  SystemError(std::string operation, std::string path, int code);
  const char* ReportName() const noexcept override { return "EOSError"; }
  const std::string& operation() const noexcept { return operation_; }
  const std::string& path() const noexcept { return path_; }
  int code() const noexcept { return code_; }

 private:
  std::string operation_;
  std::string path_;
  int code_;
};

// A settings file that cannot be read, cannot be written, or cannot hold
// what was to be written. The message names the path; the cause, where the
// system refused, is the SystemError's message and number.
class SettingsError final : public Error {
 public:
  SettingsError(std::string message, std::string path);
  SettingsError(std::string message, std::string path, const SystemError& cause);
  const char* ReportName() const noexcept override { return "EIniFileException"; }
  const std::string& path() const noexcept { return path_; }
  const std::string& cause() const noexcept { return cause_; }  // empty for none
  int code() const noexcept { return code_; }                   // 0 for none

 private:
  std::string path_;
  std::string cause_;
  int code_ = 0;
};

// A console read or write that failed, with the system's error number;
// the message is "E/A-Fehler <number>". The only error that can escape the
// failure ending, so it keeps the address for the report.
class ConsoleError final : public Error {
 public:
  explicit ConsoleError(int code);
  const char* ReportName() const noexcept override { return "EInOutError"; }
  const void* RaisedAt() const noexcept override { return raised_at_; }
  int code() const noexcept { return code_; }

 private:
  int code_;
  const void* raised_at_;
};

}  // namespace pwmigrate
