#include "migration.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "os/code_page.h"
#include "os/files.h"
#include "os/process.h"
#include "password_rule.h"
#include "settings/ini_document.h"
#include "settings/settings_file.h"

namespace pwmigrate {
namespace {

constexpr std::string_view kSettingsFileName = "Quorvel.ini";
constexpr std::string_view kUsersSection = "users";
constexpr std::string_view kUserSectionPrefix = "user-";
constexpr std::string_view kPasswordKey = "password";

constexpr std::string_view kMigratedBefore = "Benutzer ";
constexpr std::string_view kMigratedAfter = " migriert";
constexpr std::string_view kDonePrompt = "Migration fertig. Bitte Enter druecken, um fortzufahren!";
// Windows-1252 bytes: 0xFC is the "ü" of "führen".
constexpr std::string_view kFailureText =
    "Migration fehlgeschlagen. Bitte kopieren Sie dieses Programm in den Quorvel Ordner und "
    "f\xFChren Sie es dort aus!";
constexpr std::string_view kFailurePrompt = "Bitte Enter druecken, um fortzufahren";

// The users to migrate, in list order: a name listed twice (in any case) is
// one user, since cutting again would lose two more characters of the same
// password.
std::vector<std::string> UniqueUsers(const std::vector<std::string>& names) {
  std::vector<std::string> users;
  std::unordered_set<std::string> seen;
  for (const std::string& name : names) {
    if (seen.insert(FoldName(name)).second) users.push_back(name);
  }
  return users;
}

std::string UserSection(std::string_view name) {
  std::string section(kUserSectionPrefix);
  section += name;
  return section;
}

// Migrates every user and returns the lock that keeps a second run of the
// tool out of the folder, for the caller to hold until the run ends.
std::optional<os::File> Migrate(Console& console) {
  const std::string folder = os::CurrentDirectory();
  std::optional<os::File> lock = os::LockFolder(folder);
  SettingsFile settings(folder + os::kPathSeparator + std::string(kSettingsFileName));
  const std::vector<std::string> users = UniqueUsers(settings.KeyNames(kUsersSection));
  const std::unique_ptr<os::CodePage> code_page = os::SystemCodePage();

  // Whatever in the file's content would stop the run stops it before the
  // first write, so that it never leaves the file half-migrated for that.
  for (const std::string& name : users) {
    const std::string section = UserSection(name);
    const std::string stored = settings.Value(section, kPasswordKey);
    settings.CheckCanHold(section, kPasswordKey, ShortenPassword(stored, *code_page));
  }
  for (const std::string& name : users) {
    const std::string section = UserSection(name);
    const std::string stored = settings.Value(section, kPasswordKey);
    settings.SetValue(section, kPasswordKey, ShortenPassword(stored, *code_page));
    console.Line({kMigratedBefore, name, kMigratedAfter});
  }
  return lock;
}

}  // namespace

int RunMigration(Console& console) {
  try {
    const std::optional<os::File> lock = Migrate(console);
    console.Line();
    console.Prompt(kDonePrompt);
    console.WaitForEnter();
    return 0;
  } catch (...) {
    // Every cause gets the same text; the error's own message is not shown.
  }
  console.Line({kFailureText});
  console.Prompt(kFailurePrompt);
  console.WaitForEnter();
  return 0;
}

}  // namespace pwmigrate
