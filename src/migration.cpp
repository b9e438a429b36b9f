#include "migration.h"

#include <string>
#include <unordered_set>

#include "os/code_page.h"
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

void Migrate(Console& console) {
  std::string path = os::CurrentDirectory();
  path += os::kPathSeparator;
  path += kSettingsFileName;
  SettingsFile settings(path);
  const std::vector<std::string> users = settings.KeyNames(kUsersSection);
  const std::unique_ptr<os::CodePage> code_page = os::SystemCodePage();

  // A name listed twice (in any case) is one user: cutting again would lose
  // two more characters of the same password.
  std::unordered_set<std::string> done;
  for (const std::string& name : users) {
    std::string section(kUserSectionPrefix);
    section += name;
    if (!done.insert(FoldName(section)).second) continue;
    const std::string stored = settings.Value(section, kPasswordKey);
    settings.SetValue(section, kPasswordKey, ShortenPassword(stored, *code_page));
    console.Line({kMigratedBefore, name, kMigratedAfter});
  }
}

}  // namespace

int RunMigration(Console& console) {
  try {
    Migrate(console);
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
