// What the copy's tests of every system share: a settings file in a fresh
// folder, opened as the run opens it, with the copy beside it.
#pragma once

#include <string>

#include "record.h"
#include "settings/settings_file_test_fixture.h"

namespace pwmigrate {

struct OpenRecord : OpenSettings {
  explicit OpenRecord(const std::string& path)
      : OpenSettings(path), record(target, characters, patience) {}
  Record record;
};

class RecordTest : public SettingsFileTest {
 protected:
  std::string copy_ = path_ + std::string(Record::kSuffix);
};

}  // namespace pwmigrate
