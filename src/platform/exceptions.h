// The tool's exception classes. Every failure is one of these (or a standard
// library exception such as std::bad_alloc); the run's single catch-all turns
// any of them into the same failure text, and the last-chance report names the
// class and the address where it was raised.
#pragma once

#include <exception>
#include <string>

namespace pwmigrate {

class Exception : public std::exception {
 public:
  const char* what() const noexcept override { return message_.c_str(); }
  // The class name as the last-chance report shows it ("EInOutError", ...).
  virtual const char* ClassName() const noexcept = 0;
  // The code address of the statement that raised the exception.
  const void* RaiseAddress() const noexcept { return raised_at_; }

 protected:
  Exception(std::string message, const void* raised_at)
      : message_(std::move(message)), raised_at_(raised_at) {}

 private:
  std::string message_;
  const void* raised_at_;
};

// A settings file that cannot be read or written.
class EIniFileException final : public Exception {
 public:
  explicit EIniFileException(std::string message);
  const char* ClassName() const noexcept override { return "EIniFileException"; }
};

// A console read or write that failed; carries the system's error number.
class EInOutError final : public Exception {
 public:
  explicit EInOutError(int error_code);
  const char* ClassName() const noexcept override { return "EInOutError"; }
  int ErrorCode() const noexcept { return error_code_; }

 private:
  int error_code_;
};

// Any other failed call of the operating system; carries its error number.
class EOSError final : public Exception {
 public:
  EOSError(int error_code, const std::string& what_failed);
  const char* ClassName() const noexcept override { return "EOSError"; }
  int ErrorCode() const noexcept { return error_code_; }

 private:
  int error_code_;
};

}  // namespace pwmigrate
