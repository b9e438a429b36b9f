// The tool's errors. Every failure of the run is one of these (or a standard
// exception such as std::bad_alloc); the run shows one fixed text for all of
// them and, on standard error, the cause in the operator's words
// (failure_cause.h, the one home of those words); the last-chance report
// names the one that escaped it.
#pragma once

#include <cstddef>
#include <string>

#include "copy_trust.h"
#include "os/system_error.h"

namespace pwmigrate {

// What the settings file or its copy holds forbids the run or the restore:
// a NUL byte where the run reads, a name that cannot be a section, UTF-16
// big-endian text, a password that is no text of the run's character set, a
// copy that is no settings file or shares no user with the file. path names
// the file at fault; subject what in it (a section, a user name, as read
// from the file); related what else the cause names (a character set, the
// other file).
class ContentError final : public Error {
 public:
  ContentError(Cause cause, std::string path, std::string subject = {}, std::string related = {});
  const char* ReportName() const noexcept override { return "EIniFileException"; }
  Cause cause() const noexcept override { return cause_; }
  const std::string& path() const noexcept { return path_; }
  const std::string& subject() const noexcept { return subject_; }
  const std::string& related() const noexcept { return related_; }

 private:
  Cause cause_;
  std::string path_;
  std::string subject_;
  std::string related_;
};

// The copy beside the settings file, by which the run judges each user,
// shares no evidence of a cut with the file: how many of the file's users
// have the copy's password, its cut, another one, or are not in the copy;
// the copy's path and when it was made.
// How the file's users compare with the copy's, where the file shows no
// user cut from the copy. A password of two characters or fewer in the copy
// (or one without a section) shows nothing either way: it is counted apart.
struct CopyEvidence {
  std::size_t as_in_copy = 0;
  std::size_t other = 0;
  std::size_t not_in_copy = 0;
  std::size_t too_short = 0;
};

class CopyMismatch final : public Error {
 public:
  CopyMismatch(std::string path, std::string copy, std::string copy_made, CopyEvidence evidence);
  const char* ReportName() const noexcept override { return "EIniFileException"; }
  Cause cause() const noexcept override { return Cause::kCopyDoesNotFit; }
  const std::string& path() const noexcept { return path_; }
  const std::string& copy() const noexcept { return copy_; }
  const std::string& copy_made() const noexcept { return copy_made_; }
  const CopyEvidence& evidence() const noexcept { return evidence_; }

 private:
  std::string path_;
  std::string copy_;
  std::string copy_made_;
  CopyEvidence evidence_;
};

class CopyDoubted final : public Error {
 public:
  CopyDoubted(std::string path, std::string copy, std::string copy_made, CopyDoubt doubt);
  const char* ReportName() const noexcept override { return "EIniFileException"; }
  Cause cause() const noexcept override { return Cause::kCopyDoubted; }
  const std::string& path() const noexcept { return path_; }
  const std::string& copy() const noexcept { return copy_; }
  const std::string& copy_made() const noexcept { return copy_made_; }
  const CopyDoubt& doubt() const noexcept { return doubt_; }

 private:
  std::string path_;
  std::string copy_;
  std::string copy_made_;
  CopyDoubt doubt_;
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
