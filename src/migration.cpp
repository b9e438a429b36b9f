#include "migration.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "failure_cause.h"
#include "os/code_page.h"
#include "os/interrupts.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/retry.h"
#include "os/target.h"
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
constexpr std::string_view kWouldMigrateAfter = " wuerde migriert";
constexpr std::string_view kDryRunDone = "Probelauf: Es wurde nichts geaendert.";
constexpr std::string_view kWaiting =
    "Warte auf Quorvel.ini, das ein anderes Programm geoeffnet hat ...";

// One user's change, found before anything is written.
struct Change {
  std::string name;  // as listed
  std::string section;
  std::string password;  // the new one
};

std::string UserSection(std::string_view name) {
  std::string section(kUserSectionPrefix);
  section += name;
  return section;
}

// What a run holds from its start to the end of the process: the settings
// file in the current folder, resolved once and locked, and its content as
// read. The lock lasts through the closing prompt, so that a second run
// started meanwhile fails at once.
class Session {
 public:
  // Resolves and locks; removes what a killed run left, only under the lock,
  // so that no other run's file can be taken for it; reads the file.
  void Open() {
    target_ = std::make_unique<os::Target>(
        os::JoinPath(os::CurrentDirectory(), std::string(kSettingsFileName)));
    target_->RemoveLeftovers();
    os::Patience patience;
    settings_ = std::make_unique<SettingsFile>(*target_, patience);
  }

  SettingsFile& settings() { return *settings_; }

  // A name from the file as the console shows it.
  std::string Shown(std::string_view name) const {
    return settings_ ? settings_->text().Shown(name) : std::string(name);
  }

 private:
  std::unique_ptr<os::Target> target_;
  std::unique_ptr<SettingsFile> settings_;
};

// The users to migrate, in list order, with everything that could stop the
// run checked before the first write, so that the run never leaves the file
// half-migrated for that. A name listed twice (in any case) is one user,
// since cutting again would lose two more characters of the same password.
std::vector<Change> Changes(SettingsFile& settings, os::Patience& patience) {
  std::vector<Change> changes;
  std::unordered_set<std::string> seen;
  const SettingsText& text = settings.text();
  for (const std::string& name : text.KeyNames(kUsersSection)) {
    if (!seen.insert(FoldName(name)).second) continue;
    Change change{name, UserSection(name), {}};
    change.password = ShortenPassword(text.Value(change.section, kPasswordKey), text.characters());
    settings.CheckCanHold(change.section, kPasswordKey, change.password);
    changes.push_back(std::move(change));
  }
  if (!changes.empty()) settings.CheckWritable(patience);
  return changes;
}

// The failure text and, on standard error, its cause.
void ReportFailure(Console& console, std::exception_ptr error, const Session& session) {
  console.Line({kFailureText});
  console.ErrorLine(os::ToConsoleCodePage(
      CauseLine(error, [&session](std::string_view name) { return session.Shown(name); })));
}

void Migrate(Console& console, Session& session) {
  SettingsFile& settings = session.settings();
  os::Patience reading;
  const std::vector<Change> changes = Changes(settings, reading);
  // An interrupt waits until the user at hand is migrated and shown.
  os::InterruptHold hold;
  for (const Change& change : changes) {
    os::Patience patience(
        &hold, [&console] { console.ErrorLine(os::ToConsoleCodePage(std::string(kWaiting))); });
    try {
      settings.SetValue(change.section, kPasswordKey, change.password, patience);
    } catch (const SystemError& e) {
      // Cut is cut: the user is shown before the failure.
      if (e.written()) {
        console.Line({kMigratedBefore, session.Shown(change.name), kMigratedAfter});
        console.Flush();
      }
      throw;
    }
    console.Line({kMigratedBefore, session.Shown(change.name), kMigratedAfter});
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
  Session session;
  try {
    session.Open();
    Migrate(console, session);
    console.Line();
    console.Prompt(kDonePrompt);
    console.WaitForEnter();
    return 0;
  } catch (...) {
    ReportFailure(console, std::current_exception(), session);
  }
  console.Prompt(kFailurePrompt);
  console.WaitForEnter();
  return 0;
}

int RunDryRun(Console& console) {
  Session session;
  try {
    session.Open();
    os::Patience patience;
    for (const Change& change : Changes(session.settings(), patience)) {
      console.Line({kMigratedBefore, session.Shown(change.name), kWouldMigrateAfter});
    }
    console.Line();
    console.Line({kDryRunDone});
    console.Flush();
    return 0;
  } catch (...) {
    ReportFailure(console, std::current_exception(), session);
  }
  console.Flush();
  return kExitDryRunFails;
}

}  // namespace pwmigrate
