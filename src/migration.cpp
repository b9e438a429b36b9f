#include "migration.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "failure_cause.h"
#include "os/code_page.h"
#include "os/interrupts.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/retry.h"
#include "os/target.h"
#include "plan.h"
#include "settings/settings_file.h"

namespace pwmigrate {
namespace {

constexpr std::string_view kSettingsFileName = "Quorvel.ini";

// The dialogue of Part 1.2, byte for byte, and what the tool adds to it.
constexpr std::string_view kUser = "Benutzer ";
constexpr std::string_view kMigrated = " migriert";
constexpr std::string_view kAlreadyMigrated = " bereits migriert";
constexpr std::string_view kDonePrompt = "Migration fertig. Bitte Enter druecken, um fortzufahren!";
// Windows-1252 bytes: 0xFC is the "ü" of "führen".
constexpr std::string_view kFailureText =
    "Migration fehlgeschlagen. Bitte kopieren Sie dieses Programm in den Quorvel Ordner und "
    "f\xFChren Sie es dort aus!";
constexpr std::string_view kFailurePrompt = "Bitte Enter druecken, um fortzufahren";
constexpr std::string_view kWaiting =
    "Warte auf Quorvel.ini, das ein anderes Programm geoeffnet hat ...";

constexpr std::string_view kSettingsFile = "Einstellungsdatei: ";
constexpr std::string_view kWillMigrate = " wird migriert";
constexpr std::string_view kCharacterSet = "Zeichensatz: ";
constexpr std::string_view kRecord = "Kopie: ";
constexpr std::string_view kDryRunDone = "Probelauf: Es wurde nichts geaendert.";

// Waits for another program's hold, telling the operator once.
os::Patience WaitingPatience(Console& console, const os::InterruptHold* hold) {
  return os::Patience(
      hold, [&console] { console.ErrorLine(os::ToConsoleCodePage(std::string(kWaiting))); });
}

// What a run holds from its start to the end of the process: the settings
// file in the current folder, resolved once and locked, its content and its
// record as read. The lock lasts through the closing prompt, so that a
// second run started meanwhile fails at once.
class Session {
 public:
  // Resolves and locks; removes what a killed run left, only under the lock,
  // so that no other run's file can be taken for it; reads the file and its
  // record.
  void Open(Console& console) {
    target_ = CurrentTarget();
    target_->RemoveLeftovers();
    os::Patience patience = WaitingPatience(console, nullptr);
    settings_ = std::make_unique<SettingsFile>(*target_, patience);
    record_ = settings_->ReadRecord(patience);
  }

  static std::unique_ptr<os::Target> CurrentTarget() {
    return std::make_unique<os::Target>(
        os::JoinPath(os::CurrentDirectory(), std::string(kSettingsFileName)));
  }

  const os::Target& target() const { return *target_; }
  SettingsFile& settings() { return *settings_; }
  const SettingsText* record() const { return record_ ? &*record_ : nullptr; }

  // A name from the file as the console shows it.
  std::string Shown(std::string_view name) const {
    return settings_ ? settings_->text().Shown(name) : std::string(name);
  }

 private:
  std::unique_ptr<os::Target> target_;
  std::unique_ptr<SettingsFile> settings_;
  std::optional<SettingsText> record_;
};

// What the run does, with everything that could stop it checked before the
// first write, so that the run never leaves the file half-migrated for that:
// the dry run shows this very verdict.
Plan CheckedPlan(Session& session, os::Patience& patience) {
  Plan plan = MakePlan(session.settings(), session.record());
  // The record's write needs less than the replace: the same security, the
  // same folder, a name that no file holds (refused at its move).
  if (plan.HasCuts()) session.settings().CheckWritable(patience);
  return plan;
}

// The failure text and, on standard error, its cause.
void ReportFailure(Console& console, std::string_view text, std::exception_ptr error,
                   const Session& session) {
  console.Line({text});
  console.ErrorLine(os::ToConsoleCodePage(
      CauseLine(error, [&session](std::string_view name) { return session.Shown(name); })));
}

void Migrate(Console& console, Session& session) {
  SettingsFile& settings = session.settings();
  os::Patience checking = WaitingPatience(console, nullptr);
  const Plan plan = CheckedPlan(session, checking);
  // Before the first write: a run whose dialogue cannot be held must not
  // cut a password that it could not report.
  if (plan.HasCuts()) console.CheckUsable();
  // An interrupt waits until the user at hand is migrated and shown.
  os::InterruptHold hold;
  std::size_t migrated = 0;
  // What the operator is told when an interrupt ends the run part-way.
  const auto tell_interrupted = [&] {
    const std::string all = std::to_string(plan.users.size());
    console.Flush();
    console.ErrorLine(migrated == plan.users.size()
                          ? "Abgebrochen: alle " + all + " Benutzer sind migriert."
                          : "Abgebrochen: " + std::to_string(migrated) + " von " + all +
                                " Benutzern sind migriert; ein neuer Lauf migriert die uebrigen.");
  };
  const auto end_if_interrupted = [&] {
    if (!hold.Pending()) return;
    tell_interrupted();
    hold.Release();
  };
  try {
    if (plan.HasCuts() && session.record() == nullptr) {
      os::Patience patience = WaitingPatience(console, &hold);
      settings.MakeRecord(patience);
      end_if_interrupted();
    }
    for (const UserStep& user : plan.users) {
      if (user.cut) {
        os::Patience patience = WaitingPatience(console, &hold);
        try {
          settings.SetValue(user.section, kPasswordKey, user.password, patience);
        } catch (const SystemError& e) {
          // Cut is cut: the user is shown before the failure.
          if (e.written()) {
            console.Line({kUser, session.Shown(user.name), kMigrated});
            ++migrated;
          }
          throw;
        }
      }
      console.Line({kUser, session.Shown(user.name), user.cut ? kMigrated : kAlreadyMigrated});
      ++migrated;
      // On its way before the next write begins: a kill or a closing pipe
      // loses at most the line of the user at hand.
      console.Flush();
      end_if_interrupted();
    }
  } catch (...) {
    // A wait that an interrupt ended: the interrupt ends the run when the
    // hold goes, and the operator learns how far it got.
    if (hold.Pending()) tell_interrupted();
    throw;
  }
}

}  // namespace

int RunMigration(Console& console) {
  Session session;
  try {
    session.Open(console);
    Migrate(console, session);
    console.Line();
    console.Prompt(kDonePrompt);
    console.WaitForEnter();
    return 0;
  } catch (...) {
    ReportFailure(console, kFailureText, std::current_exception(), session);
  }
  console.Prompt(kFailurePrompt);
  console.WaitForEnter();
  return 0;
}

int RunDryRun(Console& console) {
  Session session;
  try {
    session.Open(console);
    os::Patience patience = WaitingPatience(console, nullptr);
    const Plan plan = CheckedPlan(session, patience);
    const os::Target& target = session.target();
    std::string file = os::DisplayPath(target.path());
    if (target.file() != target.path())
      file += " (Link auf " + os::DisplayPath(target.file()) + ")";
    if (!session.settings().text().exists()) file += " (nicht vorhanden)";
    console.Line({kSettingsFile, file});
    for (const UserStep& user : plan.users) {
      console.Line({kUser, session.Shown(user.name), user.cut ? kWillMigrate : kAlreadyMigrated});
    }
    const std::string record = os::DisplayPath(session.settings().RecordPath());
    if (plan.HasCuts()) {
      console.Line({kCharacterSet, session.settings().text().characters().Name()});
    }
    if (session.record() != nullptr) {
      console.Line({kRecord, record, " (vorhanden: Stand vor der Migration)"});
    } else if (plan.HasCuts()) {
      console.Line({kRecord, record, " (wird vor der ersten Aenderung angelegt)"});
    }
    console.Line();
    console.Line({kDryRunDone});
    console.Flush();
    return 0;
  } catch (...) {
    ReportFailure(console, kFailureText, std::current_exception(), session);
  }
  console.Flush();
  return kExitDryRunFails;
}

int RunRestore(Console& console) {
  const Session nothing_read;
  try {
    const std::unique_ptr<os::Target> target = Session::CurrentTarget();
    const std::string record = os::DisplayPath(target->PathOf(RecordName(*target)));
    const os::InterruptHold hold;
    os::Patience patience = WaitingPatience(console, &hold);
    if (!RestoreRecord(*target, patience)) {
      console.Line({"Keine Kopie vorhanden (", record, "); es wurde nichts geaendert."});
      console.Flush();
      return kExitNotRestored;
    }
    console.Line({os::DisplayPath(target->file()), " wurde aus der Kopie ", record,
                  " wiederhergestellt; ein neuer Lauf migriert alle Benutzer von vorn."});
    console.Flush();
    return kExitRestored;
  } catch (...) {
    ReportFailure(console, "Wiederherstellung fehlgeschlagen.", std::current_exception(),
                  nothing_read);
  }
  console.Flush();
  return kExitNotRestored;
}

}  // namespace pwmigrate
