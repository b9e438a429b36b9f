// A whole text written by calls that may each take only its start, whatever
// system makes them.
#pragma once

#include <cstddef>
#include <string_view>

namespace pwmigrate::os {

// How many calls in a row may take nothing before a write gives up: a call
// that reports success with nothing written would otherwise be made for
// ever.
constexpr int kTriesWithoutProgress = 3;

// Writes all of text by write_some(rest, written), which makes one call for
// the start of rest, sets written to what it took and returns 0, or returns
// the error of the call that failed. Returns 0, that error, or
// nothing_written where kTriesWithoutProgress calls in a row took nothing.
template <typename Char, typename WriteSome>
int WriteWhole(std::basic_string_view<Char> text, int nothing_written, WriteSome write_some) {
  for (int idle = 0; !text.empty();) {
    std::size_t written = 0;
    if (const int error = write_some(text, written)) return error;
    if (written == 0) {
      if (++idle == kTriesWithoutProgress) return nothing_written;
      continue;
    }
    idle = 0;
    text.remove_prefix(written);
  }
  return 0;
}

}  // namespace pwmigrate::os
