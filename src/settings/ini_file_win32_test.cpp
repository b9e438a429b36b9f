// What only Windows has: file attributes beyond read-only, which the
// replaced file must keep.
#include <windows.h>

#include <gtest/gtest.h>

#include "settings/ini_file.h"
#include "settings/ini_file_test_fixture.h"

namespace pwmigrate {
namespace {

using testing_support::ReadBytes;
using testing_support::WriteBytes;

TEST_F(IniFileTest, KeepsFileAttributes) {
  WriteBytes(path_, kSampleSettings);
  ASSERT_TRUE(::SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

  TIniFile(path_).WriteValue("user-anna", "password", "geheim");

  const DWORD attributes = ::GetFileAttributesA(path_.c_str());
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_SYSTEM);
  std::string expected = kSampleSettings;
  expected.replace(expected.find("geheim12"), 8, "geheim");
  EXPECT_EQ(ReadBytes(path_), expected);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"Quorvel.ini"});
}

}  // namespace
}  // namespace pwmigrate
