// Names for the temporary files of the durable replace.
#pragma once

#include <string>

namespace pwmigrate {

// A fresh name in the target's own folder: the target's name, a random tag
// and ".tmp". The caller creates it exclusively and asks again on a clash.
std::string TempNameBeside(const std::string& target);

}  // namespace pwmigrate
