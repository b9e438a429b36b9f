#include "migration.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "failure_cause.h"
#include "os/code_page.h"
#include "os/files.h"
#include "os/folder_lock.h"
#include "os/interrupts.h"
#include "os/process.h"
#include "password_rule.h"
#include "settings/ini_document.h"
#include "settings/settings_file.h"
#include "settings/text_encoding.h"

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
constexpr std::string_view kWouldMigrateAfter = " wuerde migriert";
constexpr std::string_view kDryRunDone = "Probelauf: Es wurde nichts geaendert.";

// One user's change, found before anything is written.
struct Change {
  std::string name;  // as listed
  std::string section;
  std::string password;  // the new one
};

// How a user name reaches the console.
using NameShown = std::function<std::string(std::string_view)>;

// The name's own bytes: text of the code page, which the console shows.
std::string Verbatim(std::string_view name) { return std::string(name); }

std::string UserSection(std::string_view name) {
  std::string section(kUserSectionPrefix);
  section += name;
  return section;
}

// The run's reading of the file: the lock on the folder it writes, and every
// user's change, with everything that could stop the run checked before the
// first write, so that the run never leaves the file half-migrated for that.
class Preparation {
 public:
  Preparation()
      : settings_(os::CurrentDirectory() + os::kPathSeparator + std::string(kSettingsFileName)),
        lock_(settings_.Lock()) {}

  SettingsFile& settings() { return settings_; }
  bool locked() const { return lock_.held(); }

  // The users to migrate, in list order: a name listed twice (in any case) is
  // one user, since cutting again would lose two more characters of the
  // same password. show becomes how their names are shown.
  std::vector<Change> Changes(NameShown& show) {
    if (const std::optional<std::string> copy = os::VirtualStoreCopy(settings_.path())) {
      throw SettingsError("Quorvel.ini hat eine Kopie im VirtualStore", *copy,
                          Cause::kVirtualStore);
    }
    std::vector<Change> changes;
    std::unordered_set<std::string> seen;
    const std::vector<std::string> names = settings_.KeyNames(kUsersSection);
    // A UTF-16 file's names and passwords are its characters; the console
    // shows them in its own code page.
    std::shared_ptr<const os::CodePage> system = os::SystemCodePage();
    const Utf16Characters utf16;
    const bool unicode = settings_.encoding() == Encoding::kUtf16Le;
    if (unicode) {
      show = [system](std::string_view name) { return system->Show(CodePoints(name)); };
    }
    const os::CodePage& characters = unicode ? utf16 : *system;
    for (const std::string& name : names) {
      if (!seen.insert(FoldName(name)).second) continue;
      Change change{name, UserSection(name), {}};
      change.password = ShortenPassword(settings_.Value(change.section, kPasswordKey), characters);
      settings_.CheckCanHold(change.section, kPasswordKey, change.password);
      changes.push_back(std::move(change));
    }
    if (!changes.empty()) settings_.CheckCanReplace();
    return changes;
  }

 private:
  SettingsFile settings_;
  const os::FolderLock lock_;
};

// The failure text and, on standard error, its cause.
void ReportFailure(Console& console, std::exception_ptr error, const NameShown& show) {
  console.Line({kFailureText});
  console.ErrorLine(os::ToConsoleCodePage(CauseLine(error, show)));
}

void Migrate(Console& console, NameShown& show) {
  Preparation preparation;
  // What a killed run left is removed only under the lock, so that no
  // other run's file can be taken for it.
  if (preparation.locked()) preparation.settings().RemoveLeftovers();
  const std::vector<Change> changes = preparation.Changes(show);
  // An interrupt waits until the user at hand is migrated and shown.
  os::InterruptHold hold;
  for (const Change& change : changes) {
    try {
      preparation.settings().SetValue(change.section, kPasswordKey, change.password);
    } catch (const SettingsError& e) {
      // Cut is cut: the user is shown before the failure.
      if (e.written()) {
        console.Line({kMigratedBefore, show(change.name), kMigratedAfter});
        console.Flush();
      }
      throw;
    }
    console.Line({kMigratedBefore, show(change.name), kMigratedAfter});
    if (hold.Pending()) {
      console.Flush();
      hold.Release();
    }
  }
  // Shown before the hold ends, so that no later interrupt loses a line.
  console.Flush();
}

}  // namespace

int RunMigration(Console& console) {
  NameShown show = Verbatim;
  try {
    Migrate(console, show);
    console.Line();
    console.Prompt(kDonePrompt);
    console.WaitForEnter();
    return 0;
  } catch (...) {
    ReportFailure(console, std::current_exception(), show);
  }
  console.Prompt(kFailurePrompt);
  console.WaitForEnter();
  return 0;
}

int RunDryRun(Console& console) {
  NameShown show = Verbatim;
  try {
    Preparation preparation;
    for (const Change& change : preparation.Changes(show)) {
      console.Line({kMigratedBefore, show(change.name), kWouldMigrateAfter});
    }
    console.Line();
    console.Line({kDryRunDone});
    console.Flush();
    return 0;
  } catch (...) {
    ReportFailure(console, std::current_exception(), show);
  }
  console.Flush();
  return kExitDryRunFails;
}

}  // namespace pwmigrate
