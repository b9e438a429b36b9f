// A file's bytes in one string, for tests that compare what an encoding gives
// as a whole.
#pragma once

#include <string>
#include <string_view>

#include "settings/text_encoding.h"

namespace pwmigrate::testing_support {

inline std::string Joined(const FileText::Bytes& bytes) {
  std::string all;
  for (const std::string_view piece : bytes.pieces()) all += piece;
  return all;
}

}  // namespace pwmigrate::testing_support
