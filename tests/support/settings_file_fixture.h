// What the SettingsFile tests of every system share: a settings file in a
// fresh folder, opened as the run opens it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "os/patience.h"
#include "os/target.h"
#include "settings/settings_file.h"
#include "tests/support/temp_dir.h"

namespace pwmigrate {

inline const std::string kSampleSettings =
    "; Quorvel settings\r\n"
    "[users]\r\n"
    "anna=1\r\n"
    "bob = 1\r\n"
    "\r\n"
    "[user-anna]\r\n"
    "name = Anna\r\n"
    "password = geheim12\r\n"
    "[user-bob]\r\n"
    "password=\"  x  \"\r\n";

// The settings file at a path, resolved, locked and read as the run does,
// its passwords counted in the named character set (the locale's without).
struct OpenSettings {
  explicit OpenSettings(const std::string& path,
                        std::optional<std::string> character_set = std::nullopt)
      : characters(std::move(character_set)),
        target(path),
        settings(target, characters, patience) {}
  void Set(std::string_view section, std::string_view key, std::string_view value) {
    settings.SetValue(section, key, value, patience);
  }
  CharacterSetChoice characters;
  os::Target target;
  os::Patience patience;
  SettingsFile settings;
};

class SettingsFileTest : public testing::Test {
 protected:
  testing_support::TempDir dir_;
  std::string path_ = dir_.File("Quorvel.ini");
};

}  // namespace pwmigrate
