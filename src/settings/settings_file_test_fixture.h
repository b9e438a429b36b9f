// What the SettingsFile tests of every system share: a settings file in a
// fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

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

class SettingsFileTest : public testing::Test {
 protected:
  testing_support::TempDir dir_;
  std::string path_ = dir_.File("Quorvel.ini");
};

}  // namespace pwmigrate
