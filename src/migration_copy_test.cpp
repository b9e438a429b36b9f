#include "migration_copy.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "errors.h"
#include "tests/support/migration_copy_fixture.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate {
namespace {

using testing_support::ReadBytes;
using testing_support::WriteBytes;
using Strings = std::vector<std::string>;

// The copy holds the file's bytes as read, is made only before a write, and
// is never written over.
TEST_F(MigrationCopyTest, IsTheFileAsReadAndIsNeverWrittenOver) {
  WriteBytes(path_, kSampleSettings);
  {
    OpenCopy open(path_);
    EXPECT_FALSE(open.copy.exists());
    open.copy.Make(open.settings, open.patience);
    open.Set("user-anna", "password", "geheim");
    EXPECT_THROW(open.copy.Make(open.settings, open.patience), std::logic_error);
    EXPECT_EQ(ReadBytes(copy_), kSampleSettings);
  }
  OpenCopy open(path_);
  ASSERT_TRUE(open.copy.exists());
  try {
    open.copy.Make(open.settings, open.patience);
    ADD_FAILURE() << "written over";
  } catch (const SystemError& e) {
    EXPECT_EQ(e.cause(), Cause::kNameTaken);
  }
  EXPECT_EQ(ReadBytes(copy_), kSampleSettings);
}

}  // namespace
}  // namespace pwmigrate
