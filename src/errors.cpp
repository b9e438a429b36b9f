#include "errors.h"

#include <utility>

namespace pwmigrate {

ContentError::ContentError(Cause cause, std::string path, std::string subject, std::string related)
    : Error("content of " + path),
      cause_(cause),
      path_(std::move(path)),
      subject_(std::move(subject)),
      related_(std::move(related)) {}

CopyMismatch::CopyMismatch(std::string path, std::string copy, std::string copy_made,
                           CopyEvidence evidence)
    : Error("copy does not fit " + path),
      path_(std::move(path)),
      copy_(std::move(copy)),
      copy_made_(std::move(copy_made)),
      evidence_(evidence) {}

CopyDoubted::CopyDoubted(std::string path, std::string copy, std::string copy_made, CopyDoubt doubt)
    : Error("copy doubted " + copy),
      path_(std::move(path)),
      copy_(std::move(copy)),
      copy_made_(std::move(copy_made)),
      doubt_(std::move(doubt)) {}

// Out of line, so that the return address is the statement that raised it.
[[gnu::noinline]] ConsoleError::ConsoleError(int code)
    : Error("E/A-Fehler " + std::to_string(code)),
      code_(code),
      raised_at_(__builtin_return_address(0)) {}

}  // namespace pwmigrate
