// Local times as the tool shows them: the copy's date.
#pragma once

#include <string>

#include "os/process.h"

namespace pwmigrate {

inline std::string TwoDigits(int value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return digits;
}

// "2027-01-02"
inline std::string DayText(const os::LocalTime& time) {
  return std::to_string(time.year) + "-" + TwoDigits(time.month) + "-" + TwoDigits(time.day);
}

}  // namespace pwmigrate
