// A whole text written by calls that may each take only its start: a call
// that takes nothing is made again, at most kTriesWithoutProgress times in a
// row, so that a text whose calls take parts of it between such calls is
// written whole.
#include "os/write_whole.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pwmigrate::os {
namespace {

constexpr int kNothingWritten = 5;  // the writer's error for calls that take nothing

struct Row {
  const char* name;
  std::vector<std::size_t> takes;  // the bytes each call takes
  int result;
  std::string written;
};

TEST(WriteWhole, GivesUpOnlyAfterCallsInARowThatTakeNothing) {
  const std::string text = "password=new\r\n";
  for (const Row& row : {
           Row{"nothing twice, then all", {0, 0, 14}, 0, text},
           Row{"nothing three times", {0, 0, 0}, kNothingWritten, ""},
           Row{"a part between calls that take nothing", {0, 0, 5, 0, 0, 9}, 0, text},
       }) {
    SCOPED_TRACE(row.name);
    std::string written;
    std::size_t call = 0;
    const int result = WriteWhole(std::string_view(text), kNothingWritten,
                                  [&](std::string_view rest, std::size_t& took) {
                                    took = row.takes.at(call++);
                                    written += rest.substr(0, took);
                                    return 0;
                                  });
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(written, row.written);
  }
}

}  // namespace
}  // namespace pwmigrate::os
