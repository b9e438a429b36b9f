// The paths every Windows call gets: "\\?\" before an absolute path as it is
// written, "\\?\UNC\" before a share's, one backslash between two names, and
// no name stripped of a final dot or blank.
#include "os/win32_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace pwmigrate::os {
namespace {

TEST(ExtendedPath, IsThePathAsWrittenWithThePrefix) {
  const struct {
    const char* path;
    const wchar_t* extended;
  } rows[] = {
      {"C:\\Quorvel\\Quorvel.ini", L"\\\\?\\C:\\Quorvel\\Quorvel.ini"},
      {"C:/Programme//Quorvel/Quorvel.ini", L"\\\\?\\C:\\Programme\\Quorvel\\Quorvel.ini"},
      {"C:\\Quorvel.\\Quorvel.ini", L"\\\\?\\C:\\Quorvel.\\Quorvel.ini"},
      {"C:\\Quorvel \\Quorvel.ini", L"\\\\?\\C:\\Quorvel \\Quorvel.ini"},
      {"\\\\server\\share\\Quorvel\\Quorvel.ini",
       L"\\\\?\\UNC\\server\\share\\Quorvel\\Quorvel.ini"},
      {"//server/share//Quorvel.ini", L"\\\\?\\UNC\\server\\share\\Quorvel.ini"},
      {"\\\\?\\C:\\Quorvel\\..\\Quorvel.ini", L"\\\\?\\C:\\Quorvel\\..\\Quorvel.ini"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ExtendedPath(row.path), row.extended) << row.path;
  }
}

}  // namespace
}  // namespace pwmigrate::os
