// What the copy's tests of every system share: a settings file in a fresh
// folder, opened as the run opens it, with the copy beside it.
#pragma once

#include <string>

#include "migration_copy.h"
#include "tests/support/settings_file_fixture.h"

namespace pwmigrate {

struct OpenCopy : OpenSettings {
  explicit OpenCopy(const std::string& path)
      : OpenSettings(path), copy(target, characters, patience) {}
  MigrationCopy copy;
};

class MigrationCopyTest : public SettingsFileTest {
 protected:
  std::string copy_ = path_ + std::string(MigrationCopy::kSuffix);
};

}  // namespace pwmigrate
