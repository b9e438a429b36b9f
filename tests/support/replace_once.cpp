// Sets one value of a settings file as the run does, but without the run
// around it, so that a test can watch one replace alone:
//   replace_once <path> <section> <key> <value>
#include <cstdio>

#include "os/patience.h"
#include "os/target.h"
#include "settings/settings_file.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: replace_once <path> <section> <key> <value>\n", stderr);
    return 2;
  }
  try {
    pwmigrate::os::Target target(argv[1]);
    pwmigrate::os::Patience patience;
    const pwmigrate::CharacterSetChoice characters;
    pwmigrate::SettingsFile settings(target, characters, patience);
    settings.SetValue(argv[2], argv[3], argv[4], patience);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
