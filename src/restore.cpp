#include "restore.h"

#include <exception>
#include <string>

#include "errors.h"
#include "migration_copy.h"
#include "os/code_page.h"
#include "os/interrupts.h"
#include "restoration.h"

namespace pwmigrate {
namespace {

constexpr std::string_view kFailed = "Wiederherstellung fehlgeschlagen.";

DisplayText Path(Session& session, const std::string& name) {
  return os::DisplayPath(session.PathInFolder(name));
}

// Where there is no copy, says so in the restore's first line: true then.
bool TellIfNoCopy(Session& session) {
  const MigrationCopy& copy = session.copy();
  if (copy.exists()) return false;
  session.console().Line(
      {"Keine Kopie vorhanden (", os::DisplayPath(copy.path()), "); es wurde nichts geändert."});
  return true;
}

std::string_view LossSaid(RestorePlan::Loss loss) {
  switch (loss) {
    case RestorePlan::Loss::kChanged:
      return ": das Passwort wurde seit der Migration geändert; diese Änderung geht verloren.";
    case RestorePlan::Loss::kAdded:
      return ": nach der Migration hinzugekommen; fehlt nach der Wiederherstellung.";
    case RestorePlan::Loss::kRemoved:
      return ": seit der Migration entfernt; ist nach der Wiederherstellung wieder da.";
  }
  return {};
}

Outcome Restore(Session& session) {
  Console& console = session.console();
  session.OpenForRestore();
  if (TellIfNoCopy(session)) return {};
  const os::InterruptHold hold;
  os::Patience patience = session.PatienceFor(&hold);
  Restoration& restoration = session.PlanRestore(patience);
  // A restore that could not be reported is not made.
  console.CheckUsable(false);
  const RestorePlan& plan = restoration.plan();
  const DisplayText file = os::DisplayPath(session.FilePath());
  const DisplayText copy = os::DisplayPath(session.copy().path());
  if (plan.equal) {
    console.Line({file, " ist schon gleich der Kopie ", copy, "; es wurde nichts geändert."});
  } else {
    restoration.Make(patience);
    if (plan.file_exists) {
      console.Line({file, " wurde aus der Kopie ", copy, " wiederhergestellt."});
      console.Line(
          {"Die Datei, wie sie vor der Wiederherstellung war (mit den gekürzten "
           "Passwörtern und allen späteren Änderungen), liegt jetzt in ",
           Path(session, restoration.outcome().kept), "."});
    } else {
      console.Line({file, " wurde aus der Kopie ", copy, " angelegt."});
    }
  }
  // What the restore said goes out before the hold ends: an interrupt that
  // waits ends the process after it.
  console.Flush();
  return {.ending = Outcome::Ending::kDone, .restored = !plan.equal};
}

Outcome Failed(Session& session, std::exception_ptr) {
  const RestoreOutcome made = session.RestoreMade();
  if (made.kept_remains && !made.replaced) {
    session.console().ErrorLine("Hinweis: " + Path(session, made.kept).utf8 +
                                " (die Datei, wie sie vor dem Versuch war) bleibt liegen.");
  }
  // Once the copy took the file's place, the restore is made: a later step
  // that failed leaves it part-way, and running it again changes nothing.
  return {.ending = made.replaced ? Outcome::Ending::kPartWay : Outcome::Ending::kRefused,
          .restored = made.replaced};
}

Outcome DryRun(Session& session) {
  Console& console = session.console();
  session.OpenForRestore();
  if (TellIfNoCopy(session)) return {};
  os::Patience patience = session.PatienceFor(nullptr);
  const Restoration& restoration = session.PlanRestore(patience);
  console.CheckUsable(false);
  const RestorePlan& plan = restoration.plan();
  const MigrationCopy& copy = session.copy();
  const DisplayText file = os::DisplayPath(session.FilePath());
  console.Line({"Kopie: ", os::DisplayPath(copy.path()), " (angelegt am ", copy.Made(), ", ",
                std::to_string(plan.copy_users), " Benutzer)"});
  if (!plan.file_exists) {
    console.Line({"Einstellungsdatei: ", file, " (nicht vorhanden; wird aus der Kopie angelegt)"});
  } else if (plan.equal) {
    console.Line({"Einstellungsdatei: ", file, " (schon gleich der Kopie)"});
  } else {
    console.Line({"Einstellungsdatei: ", file});
    for (const RestorePlan::LostChange& change : plan.lost) {
      console.Line({"Benutzer ", change.name, LossSaid(change.loss)});
    }
    console.Line(
        {"Die Datei, wie sie jetzt ist (mit den gekürzten Passwörtern und allen "
         "späteren Änderungen), würde aufbewahrt in ",
         Path(session, plan.kept_name), "."});
  }
  console.Line();
  console.Line({"Probelauf: Es wurde nichts geändert."});
  return {.ending = Outcome::Ending::kDone};
}

}  // namespace

int RunRestore(const RunSettings& settings, Console& console) {
  return RunRequest(settings, console, {.run = Restore, .failure_text = kFailed, .failed = Failed});
}

int RunRestoreDryRun(const RunSettings& settings, Console& console) {
  // Where it fails, it put nothing back.
  return RunRequest(settings, console,
                    {.run = DryRun,
                     .failure_text = kFailed,
                     .failed = [](Session&, std::exception_ptr) { return Outcome{}; }});
}

}  // namespace pwmigrate
